#pragma once
// The dialogs' connection test and mailbox pick list: one connection, one LIST, outside the engine.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/host_data.h"

class TImap4MiniThread {
public:
    using TDoInfoEvent = std::function<void(TImap4MiniThread& sender, const std::string& s, int32_t hideSec)>;

    // labelList receives the names and must outlive the thread; the caller reads it after WaitFor. iniFile is
    // the settings file that may hold a refresh token for XOAUTH2.
    TImap4MiniThread(THostData imap4Host, std::filesystem::path iniFile, std::vector<std::string>& labelList);
    TImap4MiniThread(const TImap4MiniThread&) = delete;
    TImap4MiniThread& operator=(const TImap4MiniThread&) = delete;
    // Joins: a dialog that does not wait keeps the object until the thread has ended.
    ~TImap4MiniThread();

    void Start();
    // -1 when no connection was made; otherwise the number of names received (0 when LIST was refused).
    int32_t WaitFor();
    // Worker thread; may be unset. Called with texts of hide time 0 or 3.
    TDoInfoEvent OnInfoEvent;

private:
    void Execute();
    void Text(const std::string& s, int32_t hideSec);

    THostData m_imap4Host;
    std::filesystem::path m_iniFile;
    std::vector<std::string>& m_labelList;
    int32_t m_result = -1;
    std::thread m_thread;
};
