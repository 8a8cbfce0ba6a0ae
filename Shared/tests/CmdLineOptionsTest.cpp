/*
 * Checks how a switch and its value are found in an argument list. Each case installs its
 * arguments with SetCmdLineArgs and then asks for the switch by name; the fixture removes the
 * override after each test, which the last test relies on to see the real command line.
 */
#include "Shared/UnitCmdLineOptions.h"

#include <gtest/gtest.h>

namespace {

class CmdLineOptions : public ::testing::Test {
protected:
    void TearDown() override { zv::ResetCmdLineArgs(); }
};

struct OptionCase {
    std::vector<std::string> args;
    std::string name;
    bool isSwitch;
    std::string value;
};

TEST_F(CmdLineOptions, MatchesDashOrSlashInAnyCaseAndTakesTheNextArgument)
{
    const std::vector<OptionCase> cases = {
        {{"prog", "-user", "alice"}, "user", true, "alice"},
        {{"prog", "/USER", "bob"}, "user", true, "bob"},
        {{"prog", "-Justify", "off"}, "justify", true, "off"},
        {{"prog", "/noupdateprompt"}, "NoUpdatePrompt", true, ""},
        // The matching argument is the last one: no value.
        {{"prog", "x", "-user"}, "user", true, ""},
        // The first match wins.
        {{"prog", "-user", "a", "-user", "b"}, "user", true, "a"},
        // Neither a bare name, a doubled dash, a prefix nor the program name counts.
        {{"prog", "user", "alice"}, "user", false, ""},
        {{"prog", "--user", "alice"}, "user", false, ""},
        {{"prog", "-username", "alice"}, "user", false, ""},
        {{"-user", "alice"}, "user", false, ""},
        {{"prog"}, "user", false, ""},
        {{}, "user", false, ""},
    };
    for (const auto& c : cases) {
        zv::SetCmdLineArgs(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(HasCmdLineSwitch(c.name), c.isSwitch);
        // An absent switch and a switch without a following argument both give an empty value, so
        // only HasCmdLineSwitch tells them apart.
        EXPECT_EQ(GetCmdLineOptionValue(c.name), c.value);
    }
}

TEST_F(CmdLineOptions, WithoutOverrideTheProcessCommandLineIsRead)
{
    const auto args = zv::GetCmdLineArgs();
    // An ASSERT, because args[0] below must not be read from an empty list.
    ASSERT_FALSE(args.empty());
    EXPECT_NE(args[0].find("SharedTests"), std::string::npos);
}

} // namespace
