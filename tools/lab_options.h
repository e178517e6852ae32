#pragma once
#include "lab_chat.h"
#include "lab_fixture.h"
#include "lab_games.h"
#include "lab_master.h"

#include <string>

namespace bexil::lab {

struct TLabOptions {
    TMasterOptions master;
    TChatOptions chat = defaultChatOptions();
    std::string fixturePath;
    std::string loadsPath;
    bool generate = false;
    TGenerateParams generated;
    TLinkTrouble trouble;
    bool refuse = false;
    bool noMaster = false;
    bool noGames = false;
    bool noDebug = false;
    bool debugMute = false;
    bool verbose = false;
    std::string logPath;
    bool help = false;
};

// Throws TLabError on a bad command line; the message says which option is wrong.
TLabOptions parseOptions(int argc, const char* const* argv);
const char* usageText();

} // namespace bexil::lab
