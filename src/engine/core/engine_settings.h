#pragma once
// Every setting of the engine, as one value: the engine keeps the live copy that the user edits, and each
// worker thread a copy taken when it was started, so that a settings dialog open during a run cannot change
// what a running pass reads.

#include <chrono>
#include <cstdint>
#include <string>

#include "common/date_time.h"
#include "engine/core/host_data.h"

struct TEngineSettings {
    std::string Token;
    // The service the IMAP settings are for (engine::Provider): its published limits apply.
    int32_t Provider = 0;
    THostData Imap4Host;
    THostData FtpHost;
    bool FtpPassive = false;
    bool iModeConv = false;
    std::string iModeAddress;
    TDateTime iModeDate = 0;
    std::string LabelRcv;
    std::string LabelSnd;
    int32_t RetryCount = 3;
    // Messages sent ahead of the server's answers; 1 sends one APPEND at a time.
    int32_t Pipeline = 64;
    // Upload connections sharing those messages, for servers that work through a connection's commands one by one;
    // 0: as many as the work left pays for (up to 4), each opened while the first one uploads.
    int32_t Connections = 0;
    // Seconds the desktop program waits after the server's limit ended a pass before it goes on; 0 does not.
    int32_t LimitWait = 0;
    // Header fields with raw 8-bit bytes go to the server as they are, not as encoded words.
    bool KeepRawHeaders = false;
    bool GmailContactUse = false;
    int32_t GmailContactMax = 0;
    int32_t DataPlaceType = 0;
    bool IncludeSkipFile = false;
    std::string DataFolder;
    std::string FtpDirectory;
    int32_t BackupType = 0;
    std::string BackupFolder;
    // Never stored: the listing takes every mail file of the source, whatever the mark and the skip list say, for a
    // check of what the server holds. An upload over such a listing looks for each file before the mark on the
    // server before it sends it.
    bool ListEveryFile = false;
    // Never stored: the wait before an item's next attempt, times the attempts it has had.
    std::chrono::milliseconds RetryPause{1000};
};
