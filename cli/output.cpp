// What the command line prints: the table, --json (a row at a time), and
// the marks against an earlier list.
#include "cli/output.h"

#include "session/session.h"

#include "cli/linkrounds.h"
#include "entry/options.h"
#include "finder/finder.h"
#include "platform/qt/cp1251.h"
#include "serverlist/listdiff.h"
#include "serverlist/markup.h"
#include "serverlist/rowjson.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace bexil {

namespace {

QString text(const std::string& cp1251) {
    return fromCp1251(cp1251);
}

} // namespace

QJsonObject rowObject(const TServ& s) {
    QJsonObject o;
    o["hostname"] = text(cleanstr(s.HostName));
    o["map"] = text(s.Map);
    o["type"] = text(s.GameType);
    o["load"] = text(s.Load);
    // As numbers for scripts; the load text stays as the list shows it.
    o["players"] = loadPlayers(s.Load);
    o["max_players"] = loadMaxPlayers(s.Load);
    o["ip"] = text(s.IP);
    o["ping"] = s.Ping < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(s.Ping);
    // The exact half round trip beside the whole ms the list shows and sorts.
    o["ping_us"] =
        s.Ping < 0 || s.PingUs < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(qint64(s.PingUs));
    return o;
}

namespace {

QString cellText(const QJsonValue& v) {
    if (v.isNull() || v.isUndefined()) return QStringLiteral("-");
    return v.isDouble() ? QString::number(v.toDouble()) : v.toString();
}

struct TableColumn {
    const char* key;
    const char* head;
    bool twoDecimals;
};
const TableColumn kTableColumns[] = {
    {"hostname", "HOST", false}, {"map", "MAP", false}, {"type", "TYPE", false},
    {"load", "LOAD", false},     {"ip", "IP", false},   {"ping", "PING", false},
};
const TableColumn kLinkColumns[] = {
    {"ping_median", "MEDIAN", true}, {"loss_pct", "LOSS%", true}, {"jitter_ms", "JITTER", true}};

void printTable(const QJsonArray& rows, bool marks, bool link) {
    std::vector<TableColumn> cols(std::begin(kTableColumns), std::end(kTableColumns));
    if (link) cols.insert(cols.end(), std::begin(kLinkColumns), std::end(kLinkColumns));
    const int ncols = int(cols.size());
    QStringList head;
    for (const auto& c : cols)
        head << c.head;
    std::vector<QStringList> lines{head};
    for (const auto& r : rows) {
        const QJsonObject o = r.toObject();
        QStringList l;
        for (const auto& c : cols)
            l << (c.twoDecimals && o[c.key].isDouble()
                      ? QString::number(o[c.key].toDouble(), 'f', 2)
                      : cellText(o[c.key]));
        lines.push_back(l);
    }
    std::vector<qsizetype> width(cols.size());
    for (const auto& l : lines)
        for (int c = 0; c < ncols; ++c)
            width[size_t(c)] = std::max(width[size_t(c)], l[c].size());
    QTextStream out(stdout);
    for (size_t i = 0; i < lines.size(); ++i) {
        const QStringList& l = lines[i];
        QString line;
        for (int c = 0; c < ncols; ++c) {
            // Control characters from a host name must not move the terminal's cursor.
            QString cell = l[c];
            for (auto& ch : cell)
                if (ch.unicode() < 0x20 || ch.unicode() == 0x7F) ch = QChar(' ');
            line += c + 1 < ncols ? cell.leftJustified(width[size_t(c)] + 2) : cell;
        }
        if (!marks) {
            out << line.trimmed() << '\n';
            continue;
        }
        // The mark column keeps its place even when blank.
        const QString mark = i == 0 ? QString(" ") : rows[qsizetype(i - 1)]["mark"].toString();
        while (line.endsWith(' '))
            line.chop(1);
        out << mark << ' ' << line << '\n';
    }
}

} // namespace

// The servers of an earlier --json output; the gone ones it listed were not
// in that list.
std::optional<std::vector<QJsonObject>> readEarlier(const QString& path, QString& error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QString("cannot read --since file '%1': %2").arg(path, f.errorString());
        return std::nullopt;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
    if (!doc.isArray()) {
        error = QString("--since file '%1' is not a list from --json%2")
                    .arg(path, pe.error != QJsonParseError::NoError ? ": " + pe.errorString()
                                                                    : QString());
        return std::nullopt;
    }
    std::vector<QJsonObject> out;
    for (const auto& v : doc.array()) {
        const QJsonObject o = v.toObject();
        if (!v.isObject() || !o["ip"].isString()) {
            error = QString("--since file '%1' has a server without an address").arg(path);
            return std::nullopt;
        }
        if (o["change"].toString() != "gone") out.push_back(o);
    }
    return out;
}

namespace {

SeenServer seen(const QJsonObject& o) {
    return {o["ip"].toString().toStdString(), o["map"].toString().toStdString(),
            o["type"].toString().toStdString(), o["load"].toString().toStdString()};
}

QJsonArray markChanges(const std::vector<QJsonObject>& earlier, const QJsonArray& now) {
    std::vector<SeenServer> before, current;
    for (const auto& o : earlier)
        before.push_back(seen(o));
    for (const auto& v : now)
        current.push_back(seen(v.toObject()));
    QJsonArray out;
    for (const MarkedServer& m : compareLists(before, current)) {
        QJsonObject o = m.fromEarlier ? earlier[m.index] : now[qsizetype(m.index)].toObject();
        // A gone server from a file written before the counts existed gets
        // them from its load, so that every row has the same keys.
        if (m.fromEarlier && !o.contains("players")) {
            const std::string load = o["load"].toString().toStdString();
            o["players"] = loadPlayers(load);
            o["max_players"] = loadMaxPlayers(load);
        }
        o["change"] = changeName(m.change);
        o["mark"] = QString(QChar(changeMark(m.change)));
        out.append(o);
    }
    return out;
}

} // namespace

void printRows(QJsonArray rows, const Options& opt, const std::vector<QJsonObject>* earlier) {
    if (earlier) rows = markChanges(*earlier, rows);
    if (!opt.json) return printTable(rows, earlier != nullptr, opt.probes > 0);
    // The mark is the table's; JSON has the word.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QJsonObject o = rows[i].toObject();
        o.remove("mark");
        rows[i] = o;
    }
    QTextStream(stdout) << QJsonDocument(rows).toJson(QJsonDocument::Indented);
}

namespace {

// One server of the list as its JSON object, with what the run found out.
QJsonObject rowWithFigures(const TServ& s, const LinkRounds* rounds) {
    QJsonObject o = rowObject(s);
    if (rounds) {
        const QJsonObject f = rounds->figures(s.IP);
        for (auto it = f.begin(); it != f.end(); ++it)
            o[it.key()] = it.value();
    }
    return o;
}

// With the link figures the row goes through Qt's own writer: their
// decimals are its to format. One level deeper, as an element.
void appendQtJsonRow(std::string& out, const QJsonObject& o) {
    const QByteArray one = QJsonDocument(o).toJson(QJsonDocument::Indented);
    qsizetype from = 0;
    while (from < one.size()) {
        qsizetype nl = one.indexOf('\n', from);
        if (nl < 0) nl = one.size();
        out += "    ";
        out.append(one.constData() + from, size_t(nl - from));
        from = nl + 1;
        if (from < one.size()) out += '\n';
    }
}

} // namespace

void streamJson(const std::function<void(std::string_view)>& write, const std::vector<TServ>& rows,
                const LinkRounds* rounds) {
    std::string chunk = "[\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rounds)
            appendQtJsonRow(chunk, rowWithFigures(rows[i], rounds));
        else
            appendJsonRow(chunk, rows[i]);
        chunk += i + 1 < rows.size() ? ",\n" : "\n";
        if (chunk.size() >= 1 << 16) {
            write(chunk);
            chunk.clear();
        }
    }
    chunk += "]\n";
    write(chunk);
}

// The shown list in the order asked for, with what the run found out.
void printList(Session& core, const Options& opt, const LinkRounds* rounds,
               const std::vector<QJsonObject>* earlier, uint32_t now, const ProbeSentAt& sentAt) {
    // By ping the list's own rule (used by the window) would put unanswered
    // servers first when ascending.
    const bool byPing = opt.sortColumn == ColPing;
    if (opt.sortColumn >= 0 && !byPing) core.list().sortColumn(opt.sortColumn, opt.sortDescending);
    core.FilterServs();
    // The rows the finder leaves as of now: the ping limit's wait for an
    // unanswered server may have run out since the last replies.
    ServerList& list = core.list();
    core.finder().apply(list, now, sentAt);
    std::vector<TServ> rows;
    rows.reserve(size_t(list.shownCount()));
    for (int r = 0; r < list.shownCount(); ++r)
        rows.push_back(list.shownServ(r));
    if (byPing) orderByPing(rows, opt.sortDescending);
    if (opt.json && !earlier) {
        // Whatever went to stdout through Qt before stays in front.
        std::fflush(stdout);
        return streamJson(
            [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }, rows,
            rounds);
    }
    QJsonArray shown;
    for (const auto& s : rows)
        shown.append(rowWithFigures(s, rounds));
    printRows(shown, opt, earlier);
}

void orderByPing(std::vector<TServ>& rows, bool descending) {
    std::stable_sort(rows.begin(), rows.end(), [descending](const TServ& a, const TServ& b) {
        const bool aSilent = a.Ping < 0, bSilent = b.Ping < 0;
        if (aSilent || bSilent) return !aSilent && bSilent;
        return descending ? a.Ping > b.Ping : a.Ping < b.Ping;
    });
}

} // namespace bexil
