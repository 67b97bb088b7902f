// The upload pass's fast road: items sent ahead of the server's answers, their outcomes taken in upload order.
#include <algorithm>

#include "engine/core/imap_connection.h"
#include "engine/core/run_context.h"
#include "engine/upload/append_pipeline.h"
#include "engine/upload/server_pushback.h"
#include "engine/upload/upload_thread.h"

using postlift::engine::UploadState;

bool TPostliftUploadThread::GoesThroughPipeline(TEmlFileItem& item, postlift::engine::AppendPipeline& pipeline) const {
    return FSettings.Pipeline > 1 && item.ReadError().empty() && item.FetchError().empty() && !item.UploadDone() &&
           item.RetryCount() < FSettings.RetryCount && LabelsOnServer(item) && !OverAppendLimit(item) &&
           !NeedsServerCheck(item) && pipeline.Takes(item);
}

bool TPostliftUploadThread::SendAhead(postlift::engine::ImapConnection& connection,
                                      postlift::engine::AppendPipeline& pipeline, std::size_t index) {
    TEmlFileItem& item = *m_items[index];
    // Without the in-flight record a crash after the server's OK would send the message again next run.
    if (!m_progress->Journal().InFlight(item.SrcFileName())) {
        ReserveAhead(index);
        if (!WriteJournal()) {
            Status("処理情報を保存失敗");
            ReportSaveReason();
            Terminate();
            return true;
        }
    }
    m_progress->TakeReserved(item.SrcFileName());
    AdoptOpenedLanes(pipeline);
    FTotalSize = item.Size();
    FDoneSize = 0;
    RaiseState(item, UploadState::AttemptBegins);
    Status(Quoted(item.SrcFileName()) + " アップロード中...");
    if (pipeline.Add(item, ProgressOf(item)) == postlift::net::ImapStatus::Disconnected) return false;
    return TakeAnswered(connection, pipeline);
}

bool TPostliftUploadThread::TakeAnswered(postlift::engine::ImapConnection& connection,
                                         postlift::engine::AppendPipeline& pipeline) {
    using Answer = postlift::engine::AppendPipeline::Outcome;
    while (const auto answered = pipeline.NextAnswered()) {
        TEmlFileItem& item = *answered->item;
        FTotalSize = item.Size();
        FDoneSize = 0;
        switch (answered->outcome) {
            case Answer::Uploaded:
                FDoneSize = FTotalSize;
                TakeAttemptResult(item, true, "OK");
                break;
            case Answer::Refused:
                TakeAttemptResult(item, false, answered->code, answered->text, answered->responseCode);
                if (!Attempt(connection, item, !pipeline.CommandsInFlight())) return false;
                break;
            case Answer::BatchRefused:
                // The server refused the whole batch: this message is not on it, whatever a stop leaves undone.
                ForgetInFlight(item);
                // A batch refused to slow down is waited out once, for its first item.
                if (answered->leadsBatch) {
                    if (const auto pushback = postlift::engine::PushbackOf(answered->responseCode, answered->text);
                        pushback.kind != postlift::engine::PushbackKind::None) {
                        TakePushback(Quoted(item.SrcFileName()), pushback, answered->code,
                                     postlift::engine::RefusalWords(answered->responseCode, answered->text));
                    }
                }
                // The server stores a batch all or nothing: each of its messages goes again on its own, so that the
                // one refused gets its own attempts.
                if (!Attempt(connection, item, !pipeline.CommandsInFlight())) return false;
                break;
            case Answer::NotSent:
                ForgetInFlight(item);
                m_progress->Journal().HoldMark();
                ++m_resolved;
                continue;
        }
        RecordOutcome(item);
    }
    return true;
}

bool TPostliftUploadThread::Drain(postlift::engine::ImapConnection& connection,
                                  postlift::engine::AppendPipeline& pipeline) {
    // A cancel is honoured between commands: what is gathered stays unsent, what is sent is answered.
    if (Terminated()) {
        pipeline.DropQueued();
    } else if (pipeline.SendQueued() == postlift::net::ImapStatus::Disconnected) {
        return false;
    }
    while (pipeline.CommandsInFlight()) {
        if (pipeline.ReadAnswer() == postlift::net::ImapStatus::Disconnected) return false;
        if (!TakeAnswered(connection, pipeline)) return false;
    }
    if (!TakeAnswered(connection, pipeline)) return false;
    if (m_progress->Journal().HasUploads()) SaveProgress();
    return true;
}
