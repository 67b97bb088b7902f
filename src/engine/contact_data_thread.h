#pragma once
// Second stage of a listing run: loads the filters and, when they or the settings need them, the contacts.

#include "engine/worker_thread.h"

class TGetContactDataThread final : public TWorkerThread {
public:
    using TWorkerThread::TWorkerThread;

protected:
    void Execute() override;
};
