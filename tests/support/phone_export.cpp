/*
 * Builds mail files in memory together with the messages a server must hold once they are
 * uploaded. Most samples go through one lambda that fills both maps, so a file and its expected
 * copy cannot drift apart. The vMessage sample is entered by hand, because its single file turns
 * into two stored messages.
 */
#include "support/phone_export.h"

#include <cstdio>

#include "support/imap_probe.h"

namespace postlift::test {

PhoneExport MakePhoneExport(int smallMessages) {
    PhoneExport corpus;
    const std::string date = "Date: Tue, 01 Jun 2010 08:05:09 +0900\r\n";
    // 08:05:09 at +0900 is 23:05:09 UTC of the day before, so a lost offset shows up as a wrong
    // day and month.
    const std::string dateUtc = "2010-05-31T23:05:09Z";
    const auto add = [&](const std::string& name, const std::string& file, const std::string& stored,
                         const std::string& utc) {
        corpus.files[name] = file;
        // An empty stored argument means the server's copy is the file passed through WithCrLf.
        // The map is keyed by the whole message text, so two samples with equal text would
        // collapse into one entry.
        corpus.stored[stored.empty() ? WithCrLf(file) : stored] = utc;
    };
    add("japanese.eml",
        "Return-Path: <a@example.jp>\r\nMessage-ID: <jp@matrix.example>\r\nFrom: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= "
        "<a@example.jp>\r\nSubject: =?ISO-2022-JP?B?GyRCJWEhPCVrGyhC?=\r\n" +
            date + "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n\x1B$B%a!<%k\x1B(B\r\n",
        "", dateUtc);
    // The raw header bytes are expected back as encoded words and the quotes round the name are
    // gone, so the stored form is spelled out here.
    add("shift_jis.eml",
        "Return-Path: <a@example.jp>\r\nFrom: \"\x87\x40\x94\xD4\" <a..b@docomo.ne.jp>\r\nSubject: "
        "\x87\x40\x94\xD4\r\n" +
            date + "\r\nbody\r\n",
        "Return-Path: <a@example.jp>\r\nFrom: =?Shift_JIS?B?h0CU1A==?= <a..b@docomo.ne.jp>\r\n"
        "Subject: =?Shift_JIS?B?h0CU1A==?=\r\n" +
            date + "\r\nbody\r\n",
        dateUtc);
    add("lf.eml", "Return-Path: <a@example.jp>\nSubject: lf\nDate: Wed, 02 Jun 2010 10:00:00 +0000\n\nline\n", "",
        "2010-06-02T10:00:00Z");
    const std::string first = "Date: Thu, 03 Jun 2010 09:00:00 +0900\r\nSubject: vmg 1\r\n\r\none\r\n";
    const std::string second = "Date: Thu, 03 Jun 2010 10:00:00 +0900\r\nSubject: vmg 2\r\n\r\ntwo\r\n";
    const auto vmessage = [](const std::string& message) {
        return "BEGIN:VMSG\r\nVERSION:1.1\r\nBEGIN:VENV\r\nBEGIN:VBODY\r\n" + message +
               "END:VBODY\r\nEND:VENV\r\nEND:VMSG\r\n";
    };
    // The expected messages are the bare inner mails, without the BEGIN and END lines wrapped
    // round them.
    corpus.files["phone.vmg"] = vmessage(first) + vmessage(second);
    corpus.stored[first] = "2010-06-03T00:00:00Z";
    corpus.stored[second] = "2010-06-03T01:00:00Z";
    add("large.eml",
        "Return-Path: <a@example.jp>\r\nMessage-ID: <large@matrix.example>\r\nSubject: large\r\n" + date + "\r\n" +
            std::string(4 * 1024 * 1024, 'x') + "\r\n",
        "", dateUtc);
    for (int i = 1; i <= smallMessages; ++i) {
        // Sixteen bytes hold even a ten-digit number: "m", ten digits, ".eml" and the final NUL.
        char name[16];
        std::snprintf(name, sizeof name, "m%04d.eml", i);
        // Odd numbers get no Message-ID. The number in the subject and the growing body (501 bytes
        // of y for the first) still keep every message different.
        const std::string id = i % 2 == 0 ? "Message-ID: <" + std::to_string(i) + "@matrix.example>\r\n" : "";
        add(name,
            "Return-Path: <a@example.jp>\r\n" + id + "Subject: small " + std::to_string(i) + "\r\n" + date + "\r\n" +
                std::string(500 + i, 'y') + "\r\n",
            "", dateUtc);
    }
    return corpus;
}

}  // namespace postlift::test
