#pragma once
// The engine's dispatcher for the desktop program: the GUI thread is the user-interface thread. Work from a
// worker runs there by a blocking queued call (the worker waits), posted work by a queued one.

#include <QObject>

#include "engine/core/dispatcher.h"

namespace postlift::ui {

// Created on the GUI thread and kept there. Work queued for it is dropped when it is destroyed.
class QtDispatcher final : public QObject, public engine::Dispatcher {
public:
    explicit QtDispatcher(QObject* parent = nullptr) : QObject(parent) {}

    void Post(std::function<void()> work) override;
    void Call(std::function<void()> work) override;
    // Keeps the window responsive while it waits: events are processed until done() holds. done() is asked after
    // each batch of events, so it must turn true through work that runs here (as the engine's thread ends do).
    void RunUntil(const std::function<bool()>& done) override;
    [[nodiscard]] bool OnOwnerThread() const override;
};

}  // namespace postlift::ui
