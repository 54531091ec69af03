// Input from outside, beyond what the render tool's and the form reader's own
// tests try: the values of the real gauge and checkbox read from a stored
// form description, property kinds the tool's table leaves out, malformed
// numbers, and extreme values that are valid and must simply work.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/controls/CheckBox.h>
#include <gleamgauge/platform/graphics/Exceptions.h>
#include <gleamgauge/platform/controls/Form.h>
#include <gleamgauge/platform/forms/FormReader.h>

extern char** environ;

namespace gleam {
namespace {

namespace fs = std::filesystem;

//-----------------------------------------------------------------------------
// The render tool
//-----------------------------------------------------------------------------

struct TToolRun {
    int ExitCode = -1;  // the signal, negated, when the tool was killed
    std::string Err;
};

std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path FreshDirectory(const std::string& name) {
    const fs::path dir = fs::path(GLEAM_TEST_OUTPUT_DIR) / "bad-input" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Runs the tool without a shell; its stderr goes to a file in `dir`.
TToolRun RunTool(std::vector<std::string> args, const fs::path& dir) {
    args.insert(args.begin(), GLEAM_RENDER_TOOL);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string errPath = (dir / "stderr.txt").string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    TToolRun run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid) run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.Err = FileText(errPath);
    fs::remove(errPath);
    return run;
}

// Each command line is refused with exit code 2 and one message that names
// the bad value, and no file appears.
TEST(BadInput, RenderToolRefusesMalformedValuesOfEveryKind) {
    struct TCase {
        std::vector<std::string> Args;
        std::string Named;
    };
    const std::vector<TCase> cases = {
        // Sets and enumerations.
        {{"--set", "Font.Style=[fsNope]"}, "fsNope"},
        {{"--set", "Font.Style=[fsBold"}, "[fsBold"},
        {{"--set", "Anchors=[akLeft,akSideways]"}, "akSideways"},
        {{"--set", "Align=alSideways"}, "alSideways"},
        // The font's integer and byte parts.
        {{"--set", "Font.Height=99999999999"}, "99999999999"},
        {{"--set", "Font.Size=-2147483649"}, "-2147483649"},
        {{"--set", "Font.Charset=256"}, "256"},
        {{"--set", "Font.Color=clNoSuchColour"}, "clNoSuchColour"},
        // Empty and malformed numbers.
        {{"--set", "Max="}, "Max"},
        {{"--width", ""}, "--width"},
        {{"--ticks", ""}, "--ticks"},
        {{"--width", " 5"}, " 5"},
        {{"--height", "0x"}, "0x"},
        {{"--set", "Position=$"}, "$"},
        {{"--set", "Position=--5"}, "--5"},
        {{"--set", "Position=1e3"}, "1e3"},
        {{"--set", "Color=$1FFFFFFFF"}, "$1FFFFFFFF"},
        // Booleans other than True and False.
        {{"--set", "ShowHint=2"}, "2"},
        {{"--set", "Visible="}, "Visible"},
        // An output path below a regular file.
        {{"--output", "@/file.txt/gauge.png"}, "gauge.png"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const fs::path dir = FreshDirectory("refused-" + std::to_string(i));
        std::ofstream(dir / "file.txt") << "not a folder\n";
        std::vector<std::string> args = cases[i].Args;
        bool hasOutput = false;
        for (std::string& a : args) {
            if (const size_t at = a.find('@'); at != std::string::npos) a.replace(at, 1, dir.string());
            hasOutput = hasOutput || a == "--output";
        }
        if (!hasOutput) args.insert(args.end(), {"--output", (dir / "gauge.png").string()});

        SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].Named);
        const TToolRun run = RunTool(args, dir);
        EXPECT_EQ(run.ExitCode, 2) << run.Err;
        const std::string firstLine = run.Err.substr(0, run.Err.find('\n'));
        EXPECT_EQ(firstLine.rfind("gleamgauge-render: ", 0), 0u) << run.Err;
        EXPECT_NE(firstLine.find(cases[i].Named), std::string::npos) << run.Err;
        EXPECT_FALSE(fs::exists(dir / "gauge.png"));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "something was left";
    }
}

// Values at the ends of their types are valid: the tool draws them and
// writes the file.
TEST(BadInput, RenderToolDrawsExtremeValidValues) {
    std::string invalidUtf8;
    for (int i = 0; i < 2000; ++i) invalidUtf8 += "\xff\xc3\xe2\x82 ";
    const std::vector<std::vector<std::string>> cases = {
        {"--set", "ShowPosText=True", "--set", "Font.Height=-2147483648"},
        {"--set", "ShowPosText=True", "--set", "Font.Height=2147483647", "--set", "Font.Style=[fsBold,fsItalic]"},
        {"--set", "ShowPosText=True", "--set", "Font.Name=" + std::string(4000, 'x')},
        {"--set", "ShowPosText=True", "--set", "PosTextPrefix=" + invalidUtf8},
        {"--set", "Min=-2147483648", "--set", "Max=2147483647", "--set", "Position=2147483647", "--set",
         "ShowPosText=True", "--set", "Percentage=True"},
        {"--set", "Max=-2147483648", "--set", "Position=2147483647", "--set", "Color=-1"},
        {"--set", "Marquee=True", "--set", "MarqueeSize=255", "--set", "MarqueeFade=255", "--ticks", "2147483647"},
        {"--width", "16384", "--height", "4"},
        {"--width", "1", "--height", "16384"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const fs::path dir = FreshDirectory("extreme-" + std::to_string(i));
        std::vector<std::string> args = cases[i];
        args.insert(args.end(), {"--output", (dir / "gauge.ppm").string()});
        const TToolRun run = RunTool(args, dir);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_TRUE(fs::exists(dir / "gauge.ppm"));
    }
}

//-----------------------------------------------------------------------------
// The stored form description, with the real classes
//-----------------------------------------------------------------------------

// A description of a form holding a gauge and a checkbox, with one line
// replaced: `line` is its 1-based number.
std::string Description(int line, const std::string& text) {
    std::vector<std::string> lines = {
        "object Form1: TForm",
        "  ClientWidth = 291",
        "  object GleamGauge1: TGleamGauge",
        "    Width = 273",
        "  end",
        "  object CheckBox1: TCheckBox",
        "    Caption = 'Marquee mode'",
        "  end",
        "end",
    };
    lines[size_t(line - 1)] = text;
    std::string description;
    for (const std::string& l : lines) description += l + "\n";
    return description;
}

// A value that its property refuses fails the reading with the line number
// and the value in the message, and the form gives back everything the
// reading had made when it is freed.
TEST(BadInput, FormDescriptionWithABadValueNamesTheLineAndTheValue) {
    struct TCase {
        int Line;
        std::string Text;
        std::string Named;
    };
    const std::vector<TCase> cases = {
        {4, "    MarqueeSize = 256", "256"},
        {4, "    MarqueeSpeed = -1", "-1"},
        {4, "    Max = 2147483648", "2147483648"},
        {4, "    Position = $1FFFFFFFF", "$1FFFFFFFF"},
        {4, "    Color = clNoSuchColour", "clNoSuchColour"},
        {4, "    Marquee = Maybe", "Maybe"},
        {4, "    AltMode = 1", "AltMode"},
        {4, "    Font.Style = [fsBold, fsNope]", "fsNope"},
        {4, "    PosTextPrefix = 'a'#1114112", "1114112"},
        {4, "    PosTextSuffix = #99999999999", "99999999999"},
        {4, "    Width = 99999999999", "99999999999"},
        {4, "    OnClick = 12", "OnClick"},
        {7, "    Checked = Yes", "Yes"},
        {7, "    TabOrder = 1e3", "1e3"},
        {2, "  ClientWidth = 2000000", "2000000"},
        {2, "  Font.Height = -", "-"},
    };
    const int64_t bitmapsBefore = TBitmap::LiveCount();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TForm* form = TComponent::Create<TForm>(nullptr);
        TFormReader reader;
        reader.RegisterClass<TGleamGauge>("TGleamGauge", GleamGaugeProperties());
        reader.RegisterClass<TCheckBox>("TCheckBox", CheckBoxProperties());
        std::string message = "(no failure)";
        try {
            reader.ReadForm(*form, "TForm", FormProperties(), Description(c.Line, c.Text));
        } catch (const EConvertError& e) {
            message = e.what();
        }
        TComponent::Free(form);
        EXPECT_EQ(message.rfind("line " + std::to_string(c.Line) + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(c.Named), std::string::npos) << message;
        EXPECT_EQ(TBitmap::LiveCount(), bitmapsBefore);
    }
}

}  // namespace
}  // namespace gleam
