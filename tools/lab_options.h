#pragma once
#include "lab_chat.h"
#include "lab_fixture.h"
#include "lab_games.h"
#include "lab_master.h"

#include <string>

namespace bexil::lab {

struct LabOptions {
    MasterOptions master;
    ChatOptions chat = defaultChatOptions();
    std::string fixturePath;
    std::string loadsPath;
    bool generate = false;
    GenerateParams generated;
    LinkTrouble trouble;
    bool refuse = false;
    bool noMaster = false;
    bool noGames = false;
    bool noDebug = false;
    bool debugMute = false;
    bool verbose = false;
    std::string logPath;
    bool help = false;
};

// Throws LabError on a bad command line; the message says which option is wrong.
LabOptions parseOptions(int argc, const char* const* argv);
const char* usageText();

} // namespace bexil::lab
