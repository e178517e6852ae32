#pragma once
// A server as the JSON object --list --json prints, written without a JSON
// library: the command line streams long lists with it and the window answers
// the bus's List() with the same text.
#include "serverlist/tserv.h"

#include <string>
#include <vector>

namespace bexil {

// A Windows-1251 text as a JSON string (UTF-8), escaped as Qt's writer does it.
void appendJsonText(std::string& out, const std::string& cp1251);
// One row at the depth of an array's element, keys in Qt's (sorted) order.
void appendJsonRow(std::string& out, const TServ& s);
// The rows as one indented JSON array, as --list --json prints it.
std::string rowsJson(const std::vector<TServ>& rows);

} // namespace bexil
