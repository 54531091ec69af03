// Runs the built gleamgauge-render as a separate process (fork and exec, no
// shell) and checks its exit codes, its messages, and the pixels it writes.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PixelTesting.h"
#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/ImageFile.h>

namespace gleam {
namespace {

namespace fs = std::filesystem;
using testing::Grey;
using testing::PixelAt;
using testing::Rgb;

struct ToolRun {
    int ExitCode = -1;  // the signal number, negated, when the tool was killed
    std::string Out;
    std::string Err;
};

// How the tool is started besides its arguments: `Environment` entries
// (NAME=value) are added to the test's own; `IgnoreSigint` starts it with
// SIGINT ignored, as nohup and shells' background jobs do.
struct ToolStart {
    std::vector<std::string> Environment;
    bool IgnoreSigint = false;
};

// Runs the tool with `args`. A `fileSizeLimit` other than 0 caps the size
// of any file the tool writes (RLIMIT_FSIZE), so that writing fails.
ToolRun RunTool(const std::vector<std::string>& args, rlim_t fileSizeLimit = 0, ToolStart start = {}) {
    std::vector<std::string> strings = {GLEAM_RENDER_TOOL};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    // The added entries first: getenv takes the first of a name.
    std::vector<char*> envp;
    for (std::string& e : start.Environment) envp.push_back(e.data());
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);

    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        if (fileSizeLimit != 0) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigaction(SIGXFSZ, &ignore, nullptr);  // a write past the limit then fails with EFBIG
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (start.IgnoreSigint) signal(SIGINT, SIG_IGN);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    ToolRun run;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.Out, &run.Err};
    int openPipes = 2;
    while (openPipes > 0 && pid > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --openPipes;
            }
        }
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return run;
}

fs::path FreshDirectory(const std::string& name) {
    const fs::path dir = fs::path(GLEAM_TEST_OUTPUT_DIR) / "render-tool" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

bool Identical(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x)
            if (!(PixelAt(a, x, y) == PixelAt(b, x, y))) return false;
    return true;
}

// Renders and reads back the image; fails the test when the tool fails.
void Render(const std::vector<std::string>& args, const fs::path& output, TBitmap& image) {
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--output", output.string()});
    const ToolRun run = RunTool(all);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    LoadBitmapFromFile(image, output.string());
}

// Each bad command line is refused with exit code 2 and one message on
// stderr ("gleamgauge-render: ..." naming the bad argument, maybe followed
// by a hint), before anything is drawn: the case's directory stays empty.
// "@" in an argument stands for that directory.
TEST(RenderTool, BadCommandLinesExitWith2AndWriteNothing) {
    struct Case {
        std::vector<std::string> Args;
        std::string Named;  // what the message must contain
        // Whether "--output <dir>/g.png" is appended to Args.
        bool AddOutput = true;
    };
    const std::vector<Case> cases = {
        {{"--bogus", "1"}, "--bogus"},
        {{"-w", "5"}, "-w"},
        {{"stray"}, "stray"},
        {{"--width"}, "--width"},
        {{"--height", "--set", "Max=5"}, "--height"},
        {{"--width", "12x"}, "12x"},
        {{"--width", "99999999999"}, "99999999999"},
        {{"--width", "16385"}, "16385"},
        {{"--width", "10000", "--height", "10000"}, "10000 x 10000"},
        {{"--set", "Width=20000"}, "Width=20000"},
        {{"--set", "Max"}, "Max"},
        {{"--set", "=5"}, "=5"},
        {{"--set", "Nope=1"}, "Nope"},
        {{"--set", "OnClick=x"}, "OnClick"},
        {{"--set", "Max=2147483648"}, "2147483648"},
        {{"--set", "Min=$1FFFFFFFF"}, "$1FFFFFFFF"},
        {{"--set", "MarqueeSize=256"}, "256"},
        {{"--set", "MarqueeSpeed=-1"}, "-1"},
        {{"--set", "AltMode=yes"}, "yes"},
        {{"--set", "Color=clNoSuchColour"}, "clNoSuchColour"},
        {{"--ticks", "-1"}, "-1"},
        {{"--ticks", "2147483648"}, "2147483648"},
        {{"--ticks", "soon"}, "soon"},
        {{"--ticks", "1", "--ticks", "2"}, "--ticks"},
        {{"--help=yes"}, "--help"},
        {{"--output", "@/gauge.gif"}, "gauge.gif", false},
        {{"--output", "@/missing/gauge.png"}, "missing", false},
        {{"--output", "@/gauge.png", "--output", "@/other.png"}, "--output", false},
        {{"--output", "@/taken.png"}, "taken.png", false},
        {{"--output", ""}, "--output", false},
        {{"--width", "20"}, "--output", false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const fs::path dir = FreshDirectory("bad-" + std::to_string(i));
        fs::create_directory(dir / "taken.png");
        std::vector<std::string> args = cases[i].Args;
        for (std::string& arg : args)
            if (const size_t at = arg.find('@'); at != std::string::npos) arg.replace(at, 1, dir.string());
        if (cases[i].AddOutput) args.insert(args.end(), {"--output", (dir / "g.png").string()});

        const ToolRun run = RunTool(args);
        SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].Named);
        EXPECT_EQ(run.ExitCode, 2) << run.Err;
        const std::vector<std::string> lines = Lines(run.Err);
        ASSERT_GE(lines.size(), 1u);
        EXPECT_LE(lines.size(), 2u) << run.Err;
        EXPECT_EQ(lines[0].rfind("gleamgauge-render: ", 0), 0u) << run.Err;
        EXPECT_NE(lines[0].find(cases[i].Named), std::string::npos) << run.Err;
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(Listing(dir), std::vector<std::string>{"taken.png"});
    }
}

TEST(RenderTool, GaugeWithoutAreaExitsWith3) {
    const std::vector<std::vector<std::string>> cases = {
        {"--width", "0"}, {"--height", "-4"}, {"--set", "Height=0"}, {"--width", "0", "--set", "Width=-1"}};
    for (size_t i = 0; i < cases.size(); ++i) {
        const fs::path dir = FreshDirectory("empty-" + std::to_string(i));
        std::vector<std::string> args = cases[i];
        args.insert(args.end(), {"--output", (dir / "g.png").string()});
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.ExitCode, 3) << i << ": " << run.Err;
        EXPECT_EQ(run.Err.rfind("gleamgauge-render: nothing to draw", 0), 0u) << run.Err;
        EXPECT_TRUE(Listing(dir).empty()) << i;
    }
}

// A write that fails after the image is drawn (here: the file would grow
// past the process's file-size limit) exits with 1 and leaves neither the
// file nor a temporary.
TEST(RenderTool, FailedWriteExitsWith1AndLeavesNothing) {
    for (const std::string name : {"g.png", "g.ppm"}) {
        const fs::path dir = FreshDirectory("write-fails-" + name.substr(2));
        const ToolRun run = RunTool({"--output", (dir / name).string()}, /*fileSizeLimit=*/64);
        EXPECT_EQ(run.ExitCode, 1) << run.Err;
        EXPECT_NE(run.Err.find("File too large"), std::string::npos) << run.Err;
        EXPECT_TRUE(Listing(dir).empty()) << name;
    }
}

TEST(RenderTool, HelpPrintsUsageAndExitsWith0) {
    const ToolRun run = RunTool({"--help"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out.rfind("Usage: gleamgauge-render", 0), 0u) << run.Out;
    EXPECT_NE(run.Out.find("--output FILE"), std::string::npos);
    EXPECT_NE(run.Out.find("MarqueeSize"), std::string::npos);
    EXPECT_EQ(run.Err, "");
}

// The default gauge, 150 x 17 with 0 of 0..100: frame, corners and the grey
// track, no fill. The track is the gloss image of 148 x 15 pixels at (1, 1):
// split 6; row colours 253 (row 0), 230 (row 4: 253 - 140 div 6), 224 (row 5),
// 181 (row 6: 160 + 318 div 15), 184 (row 7), 209 (row 14: 160 + 742 div 15);
// edge shades 200 (column 0), 202 (column 1), 253 from column 25 on.
TEST(RenderTool, DefaultGaugeAsPngAndPpm) {
    const fs::path dir = FreshDirectory("default");
    TBitmap png;
    TBitmap ppm;
    ASSERT_NO_FATAL_FAILURE(Render({}, dir / "gauge.png", png));
    ASSERT_NO_FATAL_FAILURE(Render({}, dir / "gauge.ppm", ppm));
    ASSERT_EQ(png.Width(), 150);
    ASSERT_EQ(png.Height(), 17);

    struct Expected {
        int32_t X, Y;
        Rgb Pixel;
    };
    for (const Expected& e : {
             Expected{0, 0, Grey(223)},     // corners: BlendColor(white, silver, 50)
             Expected{149, 0, Grey(223)},
             Expected{0, 16, Grey(223)},
             Expected{149, 16, Grey(223)},
             Expected{5, 0, Grey(192)},     // top edge: silver
             Expected{148, 0, Grey(192)},
             Expected{0, 5, Grey(160)},     // frame: 0xA0A0A0
             Expected{149, 5, Grey(160)},
             Expected{75, 16, Grey(160)},
             Expected{1, 1, Grey(246)},     // column 0 ring: 253 + floor(-53 / 8)
             Expected{148, 1, Grey(246)},   // its mirror image
             Expected{1, 5, Grey(226)},     // 230 + floor(-30 / 8)
             Expected{2, 8, Grey(193)},     // body: 184 + (202 - 184) div 2
             Expected{75, 6, Grey(231)},    // upper band ring: 224 + floor(29 / 4)
             Expected{75, 7, Grey(217)},    // body: 181 + 72 div 2
             Expected{75, 8, Grey(218)},    // body: 184 + 69 div 2
             Expected{75, 15, Grey(220)},   // bottom row ring: 209 + floor(44 / 4)
         })
        EXPECT_EQ(PixelAt(png, e.X, e.Y), e.Pixel) << e.X << ", " << e.Y;
    EXPECT_TRUE(testing::SameImage(ppm, png, "render-tool-default-ppm"));
}

// The demo's gauge, 25 of 0..50 in 273 columns: the fill ends at
// round(136.5) = 136 and covers columns 1 .. 134. Lime fill anchors
// (red, green, blue): c3 (0, 153, 0), c4 (0, 204, 0), e1 (0, 127, 0),
// e2 (127, 255, 127); row 7 of the gloss: green 153 + 51 * 7 div 15 = 176.
// The values are written in the other accepted forms: '=' after an option,
// hexadecimal, names and Booleans in other cases.
TEST(RenderTool, PropertyWritesReachTheGauge) {
    const fs::path dir = FreshDirectory("demo");
    TBitmap image;
    ASSERT_NO_FATAL_FAILURE(Render({"--width=273", "--set", "max=$32", "--set", "Position=0x19", "--set",
                                    "Color=CLLIME", "--set", "AltMode=false"},
                                   dir / "gauge.png", image));
    ASSERT_EQ(image.Width(), 273);
    EXPECT_EQ(PixelAt(image, 60, 8), (Rgb{63, 215, 63}));  // body: halfway toward e2
    EXPECT_EQ(PixelAt(image, 134, 8), (Rgb{0, 169, 0}));   // last fill column, mirror of column 0: 176 + floor(-49 / 8)
    EXPECT_EQ(PixelAt(image, 135, 8), Grey(218));          // the track beyond the fill
    EXPECT_EQ(PixelAt(image, 0, 0), Grey(223));
}

// Marquee in the demo's gauge (273 x 17, band 40 %, feather 40 %): the band
// is n = 109 columns with f = 43 feathered at each end. After one tick the
// phase is 1: the band's right end is at round(2.73) = 3, so its last three
// columns, weights 246, 250, 254 (95 + truncate(159 / 43 x (43 - i)) for
// i = 2, 1, 0), tint columns 0 .. 2 toward lime, every row included.
// The phase repeats every 140 ticks: 141 ticks look like 1, and
// 2147483647 ticks like 127 (1 + (2147483646 mod 140)).
TEST(RenderTool, TicksMoveTheMarqueeBand) {
    const fs::path dir = FreshDirectory("marquee");
    const std::vector<std::string> marquee = {"--width",     "273",           "--set", "MarqueeSize=40", "--set",
                                              "MarqueeFade=40", "--set", "Marquee=TRUE"};
    auto render = [&](const std::string& ticks, TBitmap& image) {
        std::vector<std::string> args = marquee;
        args.insert(args.end(), {"--ticks", ticks});
        Render(args, dir / ("ticks-" + ticks + ".png"), image);
    };
    TBitmap none, one, cycle, many, same;
    ASSERT_NO_FATAL_FAILURE(render("0", none));
    ASSERT_NO_FATAL_FAILURE(render("1", one));
    ASSERT_NO_FATAL_FAILURE(render("141", cycle));
    ASSERT_NO_FATAL_FAILURE(render("127", same));
    ASSERT_NO_FATAL_FAILURE(render("2147483647", many));

    EXPECT_EQ(PixelAt(none, 0, 0), Grey(223));        // phase 0: no band
    EXPECT_EQ(PixelAt(one, 0, 0), (Rgb{214, 224, 214}));  // corner 223, weight 246
    EXPECT_EQ(PixelAt(one, 2, 0), (Rgb{190, 192, 190}));  // silver 192, weight 254
    EXPECT_EQ(PixelAt(one, 1, 5), (Rgb{220, 226, 220}));  // track 226, weight 250
    EXPECT_EQ(PixelAt(one, 3, 0), Grey(192));         // past the band's end
    EXPECT_TRUE(testing::SameImage(cycle, one, "render-tool-ticks-141"));
    EXPECT_TRUE(testing::SameImage(many, same, "render-tool-ticks-max"));
    EXPECT_FALSE(Identical(one, same));
}

// With text the tool draws in the platform's default font; the text lies
// inside the gauge's area and changes the image.
TEST(RenderTool, PositionTextIsDrawn) {
    const fs::path dir = FreshDirectory("text");
    TBitmap plain, text;
    ASSERT_NO_FATAL_FAILURE(Render({"--set", "Position=40"}, dir / "plain.png", plain));
    ASSERT_NO_FATAL_FAILURE(Render({"--set", "Position=40", "--set", "ShowPosText=True", "--set",
                                    "PosTextPrefix=Done: ", "--set", "Percentage=True"},
                                   dir / "text.png", text));
    EXPECT_FALSE(Identical(text, plain));
    EXPECT_EQ(PixelAt(text, 0, 0), Grey(223));  // the frame's corners stay
}


// What lies at the output path: a regular file is replaced and keeps its
// permission bits, owner and group; a symbolic link is replaced, not
// followed; a directory, FIFO or device is refused with exit code 2 and
// stays as it was.
TEST(RenderTool, WhatLiesAtTheOutputPath) {
    const fs::path dir = FreshDirectory("output-kinds");
    const std::string fifo = (dir / "fifo.png").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directory(dir / "dir.png");
    const std::string device = (dir / "null.png").string();
    const bool haveDevice = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // as root only
    for (const char* name : {"fifo.png", "dir.png", "null.png"}) {
        if (std::string(name) == "null.png" && !haveDevice) continue;
        SCOPED_TRACE(name);
        struct stat before {};
        ASSERT_EQ(lstat((dir / name).c_str(), &before), 0);
        const ToolRun run = RunTool({"--output", (dir / name).string()});
        EXPECT_EQ(run.ExitCode, 2) << run.Err;
        EXPECT_NE(run.Err.find(name), std::string::npos) << run.Err;
        struct stat after {};
        ASSERT_EQ(lstat((dir / name).c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }

    // A group-only file owned by someone else, where the process may keep
    // the owner (as root); otherwise at least its mode.
    const fs::path kept = dir / "kept.png";
    std::ofstream(kept) << "old";
    ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(kept.c_str(), 65534, 65534), 0);
    }
    ToolRun run = RunTool({"--output", kept.string()});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    struct stat status {};
    ASSERT_EQ(stat(kept.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(status.st_uid, 65534u);
        EXPECT_EQ(status.st_gid, 65534u);
    }
    TBitmap image;
    EXPECT_NO_THROW(LoadBitmapFromFile(image, kept.string()));

    // The link is replaced by the image; what it pointed at is untouched.
    std::ofstream(dir / "real.png") << "keep";
    fs::create_symlink(dir / "real.png", dir / "link.png");
    run = RunTool({"--output", (dir / "link.png").string()});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "link.png")));
    std::string text;
    std::ifstream(dir / "real.png") >> text;
    EXPECT_EQ(text, "keep");
    EXPECT_NO_THROW(LoadBitmapFromFile(image, (dir / "link.png").string()));

    EXPECT_EQ(Listing(dir).size(), size_t(haveDevice ? 6 : 5)) << "no temporary is left";
}

// A new file gets 0666 less the caller's umask; a name of 255 bytes, the
// longest a directory entry holds, works.
TEST(RenderTool, NewFilesFollowTheUmaskAndLongNamesWork) {
    const fs::path dir = FreshDirectory("umask");
    const std::string longName = std::string(251, 'n') + ".png";
    const mode_t old = umask(027);
    const ToolRun a = RunTool({"--output", (dir / "a.png").string()});
    umask(old);
    const ToolRun b = RunTool({"--output", (dir / longName).string()});
    ASSERT_EQ(a.ExitCode, 0) << a.Err;
    ASSERT_EQ(b.ExitCode, 0) << b.Err;
    struct stat status {};
    ASSERT_EQ(stat((dir / "a.png").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_TRUE(fs::is_regular_file(dir / longName));
    EXPECT_EQ(Listing(dir).size(), 2u);
}

// SIGTERM or SIGINT at any moment, drawing or writing, leaves either
// nothing or the complete image, never a temporary.
TEST(RenderTool, ASignalLeavesNoTemporary) {
    const int delaysMs[] = {30, 150, 300, 500, 700};
    for (size_t i = 0; i < std::size(delaysMs); ++i) {
        const fs::path dir = FreshDirectory("signal-" + std::to_string(i));
        const std::string output = (dir / "big.png").string();
        std::vector<std::string> strings = {GLEAM_RENDER_TOOL, "--width", "8192", "--height", "1024",
                                            "--set",           "Position=50", "--output", output};
        std::vector<char*> argv;
        for (std::string& s : strings) argv.push_back(s.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        usleep(useconds_t(delaysMs[i]) * 1000);
        kill(pid, i % 2 ? SIGINT : SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const std::vector<std::string> left = Listing(dir);
        SCOPED_TRACE("after " + std::to_string(delaysMs[i]) + " ms");
        if (!WIFSIGNALED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        // A signal may also land after the rename, with the image complete.
        if (WIFSIGNALED(status) && left.empty()) continue;
        ASSERT_EQ(left, std::vector<std::string>{"big.png"});
        TBitmap image;
        ASSERT_NO_THROW(LoadBitmapFromFile(image, output));
        EXPECT_EQ(image.Width(), 8192);
        EXPECT_EQ(image.Height(), 1024);
    }
}

#ifdef GLEAM_SYSCALL_FAULTS
// The tool with file-system calls that fail or raise a signal (see
// tests/faults/SyscallFaults.c): GLEAM_FAIL="call=errno;call=raiseSIGNAL".
ToolStart WithFaults(const std::string& faults, bool ignoreSigint = false) {
    // The shim is no sanitizer runtime: one that checks its place is told not to.
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {{"LD_PRELOAD=" GLEAM_SYSCALL_FAULTS, "GLEAM_FAIL=" + faults,
             "ASAN_OPTIONS=" + std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"},
            ignoreSigint};
}

std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A failed flush, link or rename ends the tool with 1 and the reason, and
// leaves the old image as it was, with no temporary beside it; with and
// without unnamed temporary files (open-tmpfile=95: EOPNOTSUPP, as on a
// file system without them, so a named temporary is used).
TEST(RenderTool, FileSystemFaultsFailLoudlyAndKeepTheOldImage) {
    struct Case {
        const char* Faults;
        const char* Reason;
    };
    const Case cases[] = {
        {"fsync=5", "Input/output error"},
        {"linkat=1", "Operation not permitted"},
        {"rename=5", "Input/output error"},
        {"rename=18", "Invalid cross-device link"},
        {"open-tmpfile=95;fsync=28", "No space left on device"},
        {"open-tmpfile=95;rename=5", "Input/output error"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.Faults);
        const fs::path dir = FreshDirectory("fault-" + std::to_string(i));
        const fs::path output = dir / "g.png";
        ASSERT_EQ(RunTool({"--set", "Position=10", "--output", output.string()}).ExitCode, 0);
        const std::string old = FileBytes(output);
        const ToolRun run = RunTool({"--set", "Position=90", "--output", output.string()}, 0, WithFaults(c.Faults));
        EXPECT_EQ(run.ExitCode, 1) << run.Err;
        EXPECT_NE(run.Err.find(c.Reason), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find(output.string()), std::string::npos) << run.Err;
        EXPECT_EQ(Listing(dir), std::vector<std::string>{"g.png"});
        EXPECT_EQ(FileBytes(output), old) << "the old image was changed";
    }
}

// Without unnamed files the image goes through a named temporary: the
// result is the same image, and nothing else is left. A SIGINT while that
// temporary exists removes it and ends the tool by the signal; one the
// caller ignores stays ignored, and the image is written.
TEST(RenderTool, NamedTemporaryFallbackAndSignals) {
    const fs::path reference = FreshDirectory("fallback-reference") / "g.png";
    ASSERT_EQ(RunTool({"--set", "Position=70", "--output", reference.string()}).ExitCode, 0);
    struct Case {
        const char* Faults;
        bool IgnoreSigint;
        int ExitCode;
        bool Written;
    };
    const Case cases[] = {
        {"open-tmpfile=95", false, 0, true},
        // Proof that the named temporary is used: an unnamed one would need linkat.
        {"open-tmpfile=95;linkat=1", false, 0, true},
        {"open-tmpfile=95;fsync=raise2", false, -SIGINT, false},
        {"open-tmpfile=95;fsync=raise2", true, 0, true},
        {"fsync=raise2", true, 0, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.Faults) + (c.IgnoreSigint ? ", SIGINT ignored" : ""));
        const fs::path dir = FreshDirectory("fallback-" + std::to_string(i));
        const fs::path output = dir / "g.png";
        const ToolRun run = RunTool({"--set", "Position=70", "--output", output.string()}, 0,
                                    WithFaults(c.Faults, c.IgnoreSigint));
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Err;
        if (c.Written) {
            EXPECT_EQ(Listing(dir), std::vector<std::string>{"g.png"});
            EXPECT_EQ(FileBytes(output), FileBytes(reference));
        } else {
            EXPECT_TRUE(Listing(dir).empty()) << "a temporary was left";
        }
    }
}
#endif

}  // namespace
// The later looks through the command line, half full (fill end 75 of a bar
// 150 long). Worked out by hand for bar column 30, inside row 8 (the body):
// lime (63, 217, 63), red (217, 63, 63), yellow (217, 217, 63); track grey.
// A vertical gauge fills from the bottom (bar column x on row 149 - x: rows
// 76 .. 148), inverted from the right (column 149 - x) or, vertical, from
// the top (row x: rows 1 .. 73).
TEST(RenderTool, VerticalInvertedAndStates) {
    const fs::path dir = FreshDirectory("looks");
    auto grey = [](Rgb p) { return p.R == p.G && p.G == p.B; };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int32_t x, y;  // where bar column 30, row 9 lands
        Rgb body;
        int32_t filledX, filledY, trackX, trackY;  // the last fill pixel and the first track pixel past it
    } cases[] = {
        {"vertical-error", {"--width=17", "--height=150", "--set", "Orientation=goVertical", "--set", "State=gsError"},
         9, 119, {217, 63, 63}, 8, 76, 8, 75},
        {"inverted", {"--set", "Inverted=True"}, 119, 9, {63, 217, 63}, 76, 8, 75, 8},
        {"inverted-paused", {"--set", "Inverted=True", "--set", "State=gsPaused"}, 119, 9, {217, 217, 63}, 76, 8, 75, 8},
        {"vertical-inverted",
         {"--width=17", "--height=150", "--set", "Orientation=goVertical", "--set", "Inverted=True"}, 9, 30,
         {63, 217, 63}, 8, 73, 8, 74},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--set", "Position=50"});
        TBitmap image;
        ASSERT_NO_FATAL_FAILURE(Render(args, dir / (std::string(c.name) + ".png"), image));
        EXPECT_EQ(PixelAt(image, c.x, c.y), c.body);
        EXPECT_FALSE(grey(PixelAt(image, c.filledX, c.filledY)));
        EXPECT_TRUE(grey(PixelAt(image, c.trackX, c.trackY)));
    }
}

}  // namespace gleam
