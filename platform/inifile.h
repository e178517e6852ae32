#pragma once
#include "platform/stores.h"

#include <string>
#include <vector>

namespace bexil {

// A Windows-style INI file, read and written byte for byte (CR LF line ends).
// Lines it does not understand are kept as they are.
class IniFile : public IniStore {
  public:
    explicit IniFile(std::string path);
    std::optional<std::string> readString(const std::string& section,
                                          const std::string& name) override;
    void writeString(const std::string& section, const std::string& name,
                     const std::string& value) override;
    bool flush() override;
    const std::string& path() const { return path_; }

  private:
    void load();
    std::string path_;
    std::vector<std::string> lines_;
    bool loaded_ = false;
    bool dirty_ = false;
};

// An integer of a settings file: decimal or $hex / 0x hex, with a sign, as
// files written on Windows hold them; anything else is absent.
std::optional<int32_t> parseIniInt(const std::string& text);

} // namespace bexil
