/*
 * Answers one history question on the command line: the recent samples of a server, or its average
 * players by weekday and hour. runHistoryQuery picks the time range, reads the history once and
 * leaves early with an exit code when that failed, so the printers only see a successful reading.
 * Both printers write either JSON, which opens with the same server fields, or a table of fixed
 * column widths.
 */
#include "cli/historyquery.h"

#include "entry/historyplace.h"
#include "entry/options.h"
#include "history/read.h"
#include "platform/qt/cp1251.h"
#include "serverlist/tserv.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace bexil {

namespace {

// Local time with its offset, as ISO 8601 writes it: 2026-12-26T05:10:00+01:00.
QString isoTime(int64_t unixSeconds) {
    // The offset is the one in force at that moment, so samples on either side of a clock change
    // can carry different offsets.
    const time_t t = time_t(unixSeconds);
    tm local{};
    localtime_r(&t, &local);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = local.tm_gmtoff;
    // The sign is printed apart from the digits, so hours and minutes are taken from the
    // magnitude: -12600 seconds becomes 12600, then 3 and 30, and prints as "-03:30".
    const long a = offset < 0 ? -offset : offset;
    char zone[40];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', a / 3600,
                  a / 60 % 60);
    return QString::fromLatin1(buf) + QString::fromLatin1(zone);
}

QJsonObject serverObject(const history::ServerHistory& s) {
    // QJsonObject keeps its keys sorted, so the order of these assignments does not set the order
    // in the output.
    QJsonObject o;
    o["ip"] = QString::fromStdString(s.address);
    o["hostname"] = fromCp1251(cleanstr(s.hostName));
    o["map"] = fromCp1251(s.map);
    o["type"] = fromCp1251(s.gameType);
    return o;
}

void printSamples(const history::ServerHistory& s, bool json) {
    QTextStream out(stdout);
    if (json) {
        QJsonObject o = serverObject(s);
        QJsonArray samples;
        for (const history::Sample& x : s.samples) {
            QJsonObject j;
            j["time"] = isoTime(x.bucketStart);
            j["players"] = x.players;
            j["maximum"] = x.maximum;
            // A sample without a ping keeps the key with a null, so each entry has the same
            // fields; the table shows "-" instead.
            j["ping"] = x.ping ? QJsonValue(*x.ping) : QJsonValue(QJsonValue::Null);
            samples.append(j);
        }
        o["samples"] = samples;
        out << QJsonDocument(o).toJson(QJsonDocument::Indented);
        return;
    }
    // The widths here and in the rows must change together: 25 is the length of a time such as
    // 2026-12-26T05:10:00+01:00, and 7 that of the words "players" and "maximum".
    out << QStringLiteral("%1  %2  %3 %4\n")
               .arg("time", -25)
               .arg("players")
               .arg("maximum")
               .arg("ping", 4);
    for (const history::Sample& x : s.samples)
        out << QStringLiteral("%1  %2  %3 %4\n")
                   .arg(isoTime(x.bucketStart), -25)
                   .arg(x.players, 7)
                   .arg(x.maximum, 7)
                   .arg(x.ping ? QString::number(*x.ping) : QStringLiteral("-"), 4);
}

void printBusyHours(const history::ServerHistory& s, const history::BusyHours& b, bool json) {
    QTextStream out(stdout);
    if (json) {
        QJsonObject o = serverObject(s);
        o["first"] = isoTime(b.first);
        o["last"] = isoTime(b.last);
        QJsonArray days;
        for (size_t d = 0; d < 7; ++d) {
            QJsonArray average, samples;
            for (size_t h = 0; h < 24; ++h) {
                // An hour with no samples gives null, which keeps it apart from an hour whose
                // average really was 0. The array still has 24 entries, so the index is the hour.
                average.append(b.count[d][h] ? QJsonValue(b.average[d][h])
                                             : QJsonValue(QJsonValue::Null));
                samples.append(b.count[d][h]);
            }
            QJsonObject day;
            day["day"] = QString::fromLatin1(history::kWeekdays[d]);
            day["average"] = average;
            day["samples"] = samples;
            days.append(day);
        }
        o["days"] = days;
        out << QJsonDocument(o).toJson(QJsonDocument::Indented);
        return;
    }
    out << "average players, " << isoTime(b.first) << " to " << isoTime(b.last) << "\n   ";
    // Three blanks and a two-digit hour make five characters, the width of the cells in the rows
    // below.
    for (int h = 0; h < 24; ++h)
        out << QStringLiteral("   %1").arg(h, 2, 10, QLatin1Char('0'));
    out << "\n";
    for (size_t d = 0; d < 7; ++d) {
        out << history::kWeekdays[d];
        for (size_t h = 0; h < 24; ++h)
            out << QStringLiteral("%1").arg(
                b.count[d][h] ? QString::number(b.average[d][h], 'f', 1) : QStringLiteral("-"), 5);
        out << "\n";
    }
}

} // namespace

int runHistoryQuery(const Options& opt) {
    const QString path = historyFilePath(opt);
    const bool samples = opt.historyQuery == Options::Samples;
    const int64_t now = int64_t(std::time(nullptr));
    // Hours may be fractional: 1.5 goes back 5400 seconds. Busy hours start from 0 instead and so
    // take in the whole history.
    const int64_t from = samples ? now - int64_t(std::llround(opt.historyHours * 3600)) : 0;
    // The bucket of now is in, however far it has come.
    const int64_t to = samples ? now + 1 : std::numeric_limits<int64_t>::max();
    const history::Reading r =
        history::readServer(QFile::encodeName(path).toStdString(), opt.historyAddress, from, to);
    const QString tail =
        samples ? QStringLiteral(" in the last %1 hours").arg(opt.historyHours) : QString();
    // Nothing has gone to standard output yet, so a failed query leaves it empty and hands back
    // only its exit code.
    if (const auto failed = historyReadFailed(r.status, r.error, path, opt.historyAddress, tail))
        return *failed;
    if (samples)
        printSamples(r.server, opt.json);
    else
        printBusyHours(r.server, history::busyHours(r.server.samples), opt.json);
    // The printers' text streams have ended by now and passed their text to stdio; this pushes out
    // what stdio still buffers.
    std::fflush(stdout);
    return 0;
}

} // namespace bexil
