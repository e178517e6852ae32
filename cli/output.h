#pragma once
// What the command line prints of a list: a table or --json, in the order
// asked for, marked against an earlier list when one is given.
#include "finder/finder.h"
#include "serverlist/tserv.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace bexil {

struct Options;
class LinkRounds;
class Session;

// One server as its JSON object, as --json prints it.
QJsonObject rowObject(const TServ& s);
// The servers of an earlier --json output (those it listed as gone left
// out); nothing, with `error` set, when the file cannot be used.
std::optional<std::vector<QJsonObject>> readEarlier(const QString& path, QString& error);
// Rows as a table or as --json, marked against `earlier` when given.
void printRows(QJsonArray rows, const Options& opt, const std::vector<QJsonObject>* earlier);
// The session's shown list in the order asked for, with the rounds' figures:
// the rows its finder leaves at the tick `now`, with the probes' send ticks.
void printList(Session& session, const Options& opt, const LinkRounds* rounds,
               const std::vector<QJsonObject>* earlier, uint32_t now, const ProbeSentAt& sentAt);
// The printed order by ping: answered servers first in either direction,
// since a script asking for the nearest servers wants answers; equal pings
// keep their order.
void orderByPing(std::vector<TServ>& rows, bool descending);
// The rows as --json prints them: the text of one indented JSON document of
// the whole array, written a row at a time so that a long list never exists
// twice over, as JSON values and as text.
void streamJson(const std::function<void(std::string_view)>& write, const std::vector<TServ>& rows,
                const LinkRounds* rounds);

} // namespace bexil
