/*
 * Checks how upload progress survives between runs. The mark file holds the highest name uploaded
 * plus the names still in flight, and the skip list holds names set aside. Tests of single updates
 * call the file functions directly, while the journal tests gather changes in memory and pass them
 * to UpdateUploadMark through a callback. Tests work on real files in a fresh TempFolder and
 * compare names, and often raw bytes, after reading them back. A read reports failure apart from
 * absence: a missing file is an empty record, but a file that cannot be understood is an error
 * that also blocks writing.
 */
#include "engine/progress/progress_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <utility>

#include "engine/progress/upload_mark_journal.h"
#include "support/temp_folder.h"

namespace {

using postlift::engine::AppendToSkipList;
using postlift::engine::IsCoveredByMark;
using postlift::engine::kSkipListFileName;
using postlift::engine::kUploadMarkFileName;
using postlift::engine::ReadSkipList;
using postlift::engine::ReadUploadMark;
using postlift::engine::ReadUploadMarkFile;
using postlift::engine::RecordUploaded;
using postlift::engine::RemoveFromSkipList;
using postlift::engine::SkipListContains;
using postlift::engine::UpdateUploadMark;
using postlift::engine::UploadMarkChange;
using postlift::engine::UploadMarkJournal;
using postlift::engine::UploadMarkRecord;
using postlift::test::TempFolder;

TEST(UploadMark, NamesAtOrBelowTheMarkCountAsUploaded) {
    struct Case {
        const char* name;
        const char* mark;
        bool covered;
    };
    // The comparison is by bytes, with letters folded to capitals. In the last row "a_c" becomes
    // "A_C", and "_" (0x5F) is above "B" (0x42), so the name is not covered; folding to small
    // letters would put it below "b" (0x62) and count it as uploaded. An empty mark covers
    // nothing, and "0001.vmg" is decided at its fourth digit, before the extension matters.
    const std::vector<Case> cases = {
        {"abc.eml", "abc.eml", true},
        {"ABC.eml", "abc.eml", true},
        {"abb.eml", "abc.eml", true},
        {"abd.eml", "abc.eml", false},
        {"abc.eml", "", false},
        {"0001.vmg", "0002.eml", true},
        // Only ASCII letters fold; "_" (0x5F) lies between the capitals and the small letters.
        {"a_c.eml", "ABC.eml", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsCoveredByMark(c.name, c.mark), c.covered) << c.name << " vs " << c.mark;
    }
}

TEST(UploadMark, ReadsWhatWasWrittenAndNothingWhenMissing) {
    TempFolder folder;
    const auto mark = folder / kUploadMarkFileName;
    EXPECT_EQ(ReadUploadMark(mark), "");
    ASSERT_TRUE(RecordUploaded(mark, "0003.eml"));
    ASSERT_TRUE(RecordUploaded(mark, "0004.eml"));
    // The second record replaces the first, since one mark stands for every name up to it.
    EXPECT_EQ(ReadUploadMark(mark), "0004.eml");
    // The exact bytes matter: CR LF line ends, and no inflight line when nothing is in flight.
    EXPECT_EQ(folder.Read(kUploadMarkFileName), "[file]\r\nlastupload=0004.eml\r\n");
}

// A retried skip-listed name lies below the mark; writing it would make every file after it count as new.
TEST(UploadMark, NeverMovesBack) {
    TempFolder folder;
    const auto mark = folder / kUploadMarkFileName;
    ASSERT_TRUE(RecordUploaded(mark, "0005.eml"));
    ASSERT_TRUE(RecordUploaded(mark, "0002.eml"));
    // The same name in other letters is not above the mark, so the call succeeds without changing
    // the stored spelling.
    ASSERT_TRUE(RecordUploaded(mark, "0005.EML"));
    EXPECT_EQ(ReadUploadMark(mark), "0005.eml");
}

TEST(UploadMark, InFlightNamesComeAndGoBesideTheMark) {
    TempFolder folder;
    const auto mark = folder / kUploadMarkFileName;
    ASSERT_TRUE(RecordUploaded(mark, "0001.eml"));
    // A change lists the names entering flight, the names leaving it, and the new mark, where an
    // empty mark leaves the old one alone. The name "a/b\n.eml" holds both the "/" that separates
    // names in the inflight line and a line end, so it comes back whole only if it is escaped.
    ASSERT_TRUE(UpdateUploadMark(mark, {{"0002.eml", "a/b\n.eml", "0003.eml"}, {}, {}}));
    // Entering "0002.eml" a second time must not list it twice.
    ASSERT_TRUE(UpdateUploadMark(mark, {{"0002.eml"}, {"0003.eml"}, {}}));
    UploadMarkRecord record;
    ASSERT_TRUE(ReadUploadMarkFile(mark, record));
    EXPECT_EQ(record.mark, "0001.eml");
    EXPECT_EQ(record.inFlight, (std::vector<std::string>{"0002.eml", "a/b\n.eml"}));

    // "0002.eml" is not among the names leaving, yet it goes out of flight because it is itself
    // the new mark. Merely lying below the mark is not enough: the journal test below ends with
    // 3.eml in flight under the mark 4.eml.
    ASSERT_TRUE(UpdateUploadMark(mark, {{}, {"a/b\n.eml"}, "0002.eml"}));
    ASSERT_TRUE(ReadUploadMarkFile(mark, record));
    EXPECT_EQ(record.mark, "0002.eml");
    EXPECT_TRUE(record.inFlight.empty());
    EXPECT_EQ(folder.Read(kUploadMarkFileName), "[file]\r\nlastupload=0002.eml\r\n");
}

// The journal writes what its changes add up to, once enough uploads have gathered; a failed write keeps them.
TEST(UploadMarkJournal, WritesTheNetChangeOnceEnoughUploadsGathered) {
    TempFolder folder;
    const auto mark = folder / kUploadMarkFileName;
    int writes = 0;
    bool failNext = false;
    UploadMarkJournal journal(
        [&](const UploadMarkChange& change) {
            // The exchange clears the flag as it reads it, so just one write fails, and it returns
            // before the count, so a failed write is not counted.
            if (std::exchange(failNext, false)) return false;
            ++writes;
            return UpdateUploadMark(mark, change);
        },
        3, std::chrono::hours(1));
    for (const char* name : {"1.eml", "2.eml", "3.eml", "4.eml"}) journal.EnterFlight(name);
    // Write does not wait for WriteDue. It puts the four names on disk as in flight, which is what
    // a run killed while sending must leave behind for the next one.
    ASSERT_TRUE(journal.Write());
    EXPECT_TRUE(journal.Uploaded("1.eml"));
    EXPECT_TRUE(journal.Uploaded("2.eml"));
    // A refused attempt and the next one: still in flight.
    journal.LeaveFlight("3.eml");
    journal.EnterFlight("3.eml");
    // Two uploads are below the limit of 3, and leaving and entering flight again does not count
    // as one. The upload of 4.eml is the third.
    EXPECT_FALSE(journal.WriteDue());
    EXPECT_TRUE(journal.Uploaded("4.eml"));
    EXPECT_TRUE(journal.WriteDue());
    failNext = true;
    EXPECT_FALSE(journal.Write());
    // The retry carries everything the failed write held: 1, 2 and 4 leave flight and the mark
    // moves to 4.eml. With the first write of the four names that makes two counted writes.
    ASSERT_TRUE(journal.Write());
    EXPECT_EQ(writes, 2);
    EXPECT_TRUE(journal.InFlight("3.eml"));
    EXPECT_FALSE(journal.InFlight("4.eml"));
    UploadMarkRecord record;
    ASSERT_TRUE(ReadUploadMarkFile(mark, record));
    EXPECT_EQ(record.mark, "4.eml");
    // 3.eml lies below the mark but was never confirmed. Its in-flight entry is all that keeps it
    // from being taken as uploaded.
    EXPECT_EQ(record.inFlight, std::vector<std::string>{"3.eml"});
}

// Once an item's outcome could not be recorded, the mark stays where it is and later uploads stay in flight, also
// one found on the server that this journal never sent.
TEST(UploadMarkJournal, AHeldMarkKeepsLaterUploadsInFlight) {
    TempFolder folder;
    const auto mark = folder / kUploadMarkFileName;
    UploadMarkJournal journal([&](const UploadMarkChange& change) { return UpdateUploadMark(mark, change); }, 1,
                              std::chrono::hours(1));
    for (const char* name : {"1.eml", "2.eml", "3.eml"}) journal.EnterFlight(name);
    EXPECT_TRUE(journal.Uploaded("1.eml"));
    journal.LeaveFlight("2.eml");
    // 1.eml was uploaded before the hold, so the mark may still reach it. Moving on to 3.eml would
    // cover 2.eml, whose outcome is recorded nowhere, and it would never be sent again.
    journal.HoldMark();
    // False tells the caller that the upload did not move the mark.
    EXPECT_FALSE(journal.Uploaded("3.eml"));
    EXPECT_FALSE(journal.Uploaded("4.eml"));
    ASSERT_TRUE(journal.Write());
    UploadMarkRecord record;
    ASSERT_TRUE(ReadUploadMarkFile(mark, record));
    EXPECT_EQ(record.mark, "1.eml");
    EXPECT_EQ(record.inFlight, (std::vector<std::string>{"3.eml", "4.eml"}));
}

// File names are bytes: whatever the folder holds must come back from both files exactly, or the mark compares
// wrongly and files are never sent (or sent on every run).
TEST(ProgressFiles, KeepEveryNameAsItsBytes) {
    // The row "?x%41.eml" looks like an escaped name already: written as it stands, it would read
    // back as "xA.eml". The U+FEFF literal is split because a hex escape takes in every hex digit
    // after it, and "a" is one.
    const struct {
        const char* name;
        std::string fileName;
    } rows[] = {
        {"UTF-8", "日本.eml"},
        {"Shift_JIS bytes", "\x93\xfa\x96\x7b.eml"},
        {"invalid UTF-8", "\xff\xfe.vmg"},
        {"line feed", "a\nb.eml"},
        {"CR LF and tab", "a\r\n\tb.eml"},
        {"escape marker first", "?x%41.eml"},
        {"percent", "100%.eml"},
        {"outer blanks", " a.eml "},
        {"quotes", "\"a.eml\""},
        {"U+FEFF first, which begins the skip list",
         "\xEF\xBB\xBF"
         "a.eml"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        ASSERT_TRUE(RecordUploaded(folder / kUploadMarkFileName, row.fileName));
        EXPECT_EQ(ReadUploadMark(folder / kUploadMarkFileName), row.fileName);
        ASSERT_TRUE(UpdateUploadMark(folder / kUploadMarkFileName, {{row.fileName}, {}, {}}));
        UploadMarkRecord record;
        ASSERT_TRUE(ReadUploadMarkFile(folder / kUploadMarkFileName, record));
        EXPECT_EQ(record.inFlight, std::vector<std::string>{row.fileName});

        ASSERT_TRUE(AppendToSkipList(folder / kSkipListFileName, row.fileName));
        // A second name shows that the first stays one entry. Unescaped, "a\nb.eml" would give
        // three names here: "a", "b.eml" and "z.eml".
        ASSERT_TRUE(AppendToSkipList(folder / kSkipListFileName, "z.eml"));
        std::vector<std::string> names;
        ASSERT_TRUE(ReadSkipList(folder / kSkipListFileName, names));
        EXPECT_EQ(names, (std::vector<std::string>{row.fileName, "z.eml"}));
    }
}

TEST(UploadMark, AFileThatCannotBeReadIsNoEmptyMark) {
    TempFolder folder;
    std::filesystem::create_directory(folder / kUploadMarkFileName);
    UploadMarkRecord record;
    EXPECT_FALSE(ReadUploadMarkFile(folder / kUploadMarkFileName, record));
    // Absence is a valid start with nothing uploaded, so it succeeds where the directory above
    // fails.
    EXPECT_TRUE(ReadUploadMarkFile(folder / "missing.lst", record));
}

// A progress file that holds what no writer of one writes is refused, never taken as empty (which would send every
// file again or forget the skipped ones) and never rewritten; every file a writer makes still reads.
TEST(ProgressFiles, WhatNoWriterWritesIsRefusedAndLeftAsItIs) {
    const struct {
        const char* name;
        std::string mark;
        bool markReads;
        std::string skipList;
        bool skipListReads;
    } rows[] = {
        {"random bytes", std::string("\x9a\x01\xff\x00\x7f[file]\x13", 11), false,
         std::string("\x9a\x01\xff\x00\x07", 5), false},
        {"bytes that are no CP932", "[file]\r\nlastupload=\x85\x40.eml\r\n", false, "a.eml\r\n\x85\x40.eml\r\n", false},
        {"another kind of text", "Dear user,\r\nthis is no profile\r\n", false, "a.eml\x0c\r\n", false},
        {"a profile without its section", "[other]\r\nlastupload=b.eml\r\n", false, "a.eml\r\n", true},
        // No writer leaves the mark file empty; taking the last name off the skip list does.
        {"empty", "", false, "", true},
        {"as written", "[file]\r\nlastupload=b.eml\r\ninflight=c.eml/?%01.eml\r\n", true, "a.eml\r\n?%0A.eml\r\n",
         true},
        {"with comments and blank lines", "; mark\r\n\r\n [FILE] \r\nLastUpload = b.eml\r\n", true, "a.eml\r\n\r\n",
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        folder.Write(kUploadMarkFileName, row.mark);
        folder.Write(kSkipListFileName, row.skipList);
        UploadMarkRecord record;
        std::vector<std::string> names;
        std::string problem;
        EXPECT_EQ(ReadUploadMarkFile(folder / kUploadMarkFileName, record, problem), row.markReads);
        EXPECT_EQ(problem.empty(), row.markReads) << problem;
        EXPECT_EQ(ReadSkipList(folder / kSkipListFileName, names, problem), row.skipListReads);
        // In rows where the mark is refused but the skip list reads, problem still holds the first
        // message, so a successful read has to clear it.
        EXPECT_EQ(problem.empty(), row.skipListReads) << problem;
        // Writers read the file first, so they fail exactly where the reader does.
        EXPECT_EQ(RecordUploaded(folder / kUploadMarkFileName, "x.eml"), row.markReads);
        EXPECT_EQ(AppendToSkipList(folder / kSkipListFileName, "x.eml"), row.skipListReads);
        if (!row.markReads) {
            EXPECT_EQ(folder.Read(kUploadMarkFileName), row.mark);
        }
        if (!row.skipListReads) {
            EXPECT_EQ(folder.Read(kSkipListFileName), row.skipList);
        }
    }
}

// A FIFO (or a device) under a progress file's name is refused at once: opened for a blocking read, it would wait
// for a writer for ever.
TEST(ProgressFiles, ASpecialFileIsRefusedWithoutWaiting) {
    TempFolder folder;
    for (const char* name : {kUploadMarkFileName, kSkipListFileName}) {
        // Mode 0600 lets the owner open the FIFO, so the refusal comes from the kind of file and
        // not from its permissions.
        ASSERT_EQ(::mkfifo((folder / name).c_str(), 0600), 0);
    }
    UploadMarkRecord record;
    std::vector<std::string> names;
    std::string problem;
    EXPECT_FALSE(ReadUploadMarkFile(folder / kUploadMarkFileName, record, problem));
    EXPECT_FALSE(problem.empty());
    EXPECT_FALSE(ReadSkipList(folder / kSkipListFileName, names, problem));
    EXPECT_FALSE(RecordUploaded(folder / kUploadMarkFileName, "x.eml"));
    // A device such as /dev/zero opens at once but has no end, so reading it to the end would
    // never finish.
    EXPECT_FALSE(ReadSkipList("/dev/zero", names, problem));
}

// The last in-flight name leaving a mark file that never had a mark leaves the section, not an empty file.
TEST(UploadMark, AFileWithoutAMarkKeepsItsSection) {
    TempFolder folder;
    const auto mark = folder / kUploadMarkFileName;
    // Leaving is applied after entering, so the name cancels out within one change and the file is
    // still created. An empty file would be refused by the next read; the two separate updates
    // below reach the same state in steps.
    ASSERT_TRUE(UpdateUploadMark(mark, {{"a.eml"}, {"a.eml"}, {}}));
    UploadMarkRecord record;
    std::string problem;
    EXPECT_TRUE(ReadUploadMarkFile(mark, record, problem)) << problem;
    ASSERT_TRUE(UpdateUploadMark(mark, {{"b.eml"}, {}, {}}));
    ASSERT_TRUE(UpdateUploadMark(mark, {{}, {"b.eml"}, {}}));
    EXPECT_TRUE(ReadUploadMarkFile(mark, record, problem)) << problem;
}

TEST(UploadMark, ReadsAFileOfTheWindowsVersion) {
    TempFolder folder;
    folder.Write(kUploadMarkFileName, "[File]\r\nLastUpload=0010.eml\r\n");
    EXPECT_EQ(ReadUploadMark(folder / kUploadMarkFileName), "0010.eml");
    // In CP932, as Windows wrote it: "日本.eml".
    folder.Write(kUploadMarkFileName, "[file]\r\nlastupload=\x93\xfa\x96\x7b.eml\r\n");
    EXPECT_EQ(ReadUploadMark(folder / kUploadMarkFileName), "日本.eml");
    // After the shared "日本" the names differ at "2" (0x32) against "." (0x2E), so the new name is
    // higher and the mark moves.
    ASSERT_TRUE(RecordUploaded(folder / kUploadMarkFileName, "日本2.eml"));
    EXPECT_EQ(ReadUploadMark(folder / kUploadMarkFileName), "日本2.eml");
}

TEST(SkipList, AppendsOnceIgnoringCase) {
    TempFolder folder;
    const auto skip = folder / kSkipListFileName;
    ASSERT_TRUE(AppendToSkipList(skip, "a.eml"));
    ASSERT_TRUE(AppendToSkipList(skip, "日本.vmg"));
    const auto before = folder.Read(kSkipListFileName);
    EXPECT_EQ(before, "a.eml\r\n日本.vmg\r\n");

    // Equal content could also come from a rewrite; the unchanged time shows that the file was not
    // written at all.
    const auto stamp = std::filesystem::last_write_time(skip);
    ASSERT_TRUE(AppendToSkipList(skip, "A.EML"));
    EXPECT_EQ(folder.Read(kSkipListFileName), before);
    EXPECT_EQ(std::filesystem::last_write_time(skip), stamp);

    std::vector<std::string> names;
    ASSERT_TRUE(ReadSkipList(skip, names));
    EXPECT_EQ(names, (std::vector<std::string>{"a.eml", "日本.vmg"}));
    EXPECT_TRUE(SkipListContains(names, "A.eml"));
    EXPECT_FALSE(SkipListContains(names, "b.eml"));
}

TEST(SkipList, MissingFileIsEmpty) {
    TempFolder folder;
    // The old entry shows that reading replaces the caller's list instead of adding to it.
    std::vector<std::string> names{"stale"};
    ASSERT_TRUE(ReadSkipList(folder / kSkipListFileName, names));
    EXPECT_TRUE(names.empty());
}

TEST(SkipList, ReadsAShiftJisListOfTheWindowsVersion) {
    TempFolder folder;
    // "日本.eml" and "テスト.vmg" in Shift_JIS, CR-LF line ends.
    folder.Write(kSkipListFileName, "\x93\xfa\x96\x7b.eml\r\n\x83\x65\x83\x58\x83\x67.vmg\r\n");
    std::vector<std::string> names;
    ASSERT_TRUE(ReadSkipList(folder / kSkipListFileName, names));
    EXPECT_EQ(names, (std::vector<std::string>{"日本.eml", "テスト.vmg"}));

    // Appending rewrites the whole list in UTF-8, so old and new names share one encoding.
    ASSERT_TRUE(AppendToSkipList(folder / kSkipListFileName, "x.eml"));
    EXPECT_EQ(folder.Read(kSkipListFileName), "日本.eml\r\nテスト.vmg\r\nx.eml\r\n");
}

TEST(SkipList, KeepsTheEncodingOfAFileWithByteOrderMark) {
    TempFolder folder;
    using namespace std::string_literals;
    // This is UTF-16 little endian after its byte order mark. The s suffix keeps the NUL bytes, at
    // the first of which a plain literal would end, and the split keeps "a" out of the hex escape
    // before it.
    folder.Write(kSkipListFileName,
                 "\xff\xfe"
                 "a\0.\0e\0m\0l\0\r\0\n\0"s);
    ASSERT_TRUE(AppendToSkipList(folder / kSkipListFileName, "b.eml"));
    EXPECT_EQ(folder.Read(kSkipListFileName),
              "\xff\xfe"
              "a\0.\0e\0m\0l\0\r\0\n\0b\0.\0e\0m\0l\0\r\0\n\0"s);
}

TEST(SkipList, RemovesANameInAnyLetterCase) {
    TempFolder folder;
    const auto skip = folder / kSkipListFileName;
    ASSERT_TRUE(AppendToSkipList(skip, "a.eml"));
    ASSERT_TRUE(AppendToSkipList(skip, "b.eml"));
    bool removed = false;
    ASSERT_TRUE(RemoveFromSkipList(skip, "A.EML", removed));
    EXPECT_TRUE(removed);
    EXPECT_EQ(folder.Read(kSkipListFileName), "b.eml\r\n");
    // An absent name is a success with nothing removed. The flag is still true from the call
    // before, so the function must set it to false itself.
    ASSERT_TRUE(RemoveFromSkipList(skip, "c.eml", removed));
    EXPECT_FALSE(removed);
    EXPECT_EQ(folder.Read(kSkipListFileName), "b.eml\r\n");
    // An empty name would be a blank line, which reading accepts without a name, so it is refused.
    EXPECT_FALSE(AppendToSkipList(skip, ""));
}

}  // namespace
