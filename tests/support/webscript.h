#pragma once
// Runs a web script in node with a stub document: the texts it writes, one
// per writeln, as the bytes of the script (Latin-1 both ways keeps them).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bexil::test {

constexpr const char* kNode = "/usr/bin/node";

inline std::vector<std::string> runWebScriptInNode(const std::filesystem::path& workDir,
                                                   const std::filesystem::path& script) {
    std::ofstream(workDir / "run.js", std::ios::binary)
        << "const fs = require('fs'), vm = require('vm');\n"
           "const out = [];\n"
           "vm.runInNewContext(fs.readFileSync(process.argv[2], 'latin1'),\n"
           "                   {document: {writeln: s => out.push(String(s))}});\n"
           "for (const s of out) console.log(Buffer.from(s, 'latin1').toString('hex'));\n";
    // Quoted for the shell popen runs: test folders may hold blanks.
    auto quoted = [](const std::string& t) {
        std::string q = "'";
        for (const char c : t)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    const std::string cmd = std::string(kNode) + " " + quoted((workDir / "run.js").string()) + " " +
                            quoted(script.string()) + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {"popen failed"};
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        text.append(buf, n);
    if (::pclose(p) != 0) return {"node failed: " + text};
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string hex; std::getline(in, hex);) {
        std::string line;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            line += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        lines.push_back(line);
    }
    return lines;
}

} // namespace bexil::test
