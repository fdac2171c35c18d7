/*
 * Checks how the settings file is found, read and turned into settings, from the bottom layer up.
 * The integer syntax and the path rule are tested as plain functions on tables of cases. The
 * reader is then tested on small files written to a temporary directory, and last come the loaded
 * settings, which depend on all of the reading rules below them. The directory must exist for as
 * long as a test reads from it, since its destructor deletes everything inside.
 */
#include "engine/Settings.h"
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <vector>

#include <filesystem>
#include <fstream>
#include <random>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

class TempDir {
public:
    // The random number in the name keeps test processes that run side by side out of each other's
    // files.
    TempDir() : Path(fs::temp_directory_path() / ("grelin-test-" + std::to_string(std::random_device()()))) {
        fs::create_directory(Path);
    }
    ~TempDir() { fs::remove_all(Path); }
    // The stream is a temporary, so it is flushed and closed before the path is returned and a
    // reader sees the whole file. Opening truncates, so a loop can write the same name again and
    // leave nothing of the case before. Binary mode keeps line ends and NUL bytes exactly as
    // given.
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::string path = (Path / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    fs::path Path;
};

// Spaces may lead, but not a tab, and nothing may follow the digits. A sign goes with decimal
// only. Decimal is limited by magnitude, so -2147483648 gives the default although it fits the
// type. Hexadecimal is taken as 32 bits of two's complement: $80000000 is the lowest integer and
// $FFFFFFFF is -1, while $100000000 needs a 33rd bit and gives the default. Leading zeros do not
// count towards either limit.
TEST(ParseInteger, AcceptsExactlyTheValueSyntax) {
    // No valid case has this value, so a refused text cannot be mistaken for one read as 0.
    const std::int32_t d = 777;
    const struct {
        std::string_view Text;
        std::int32_t Expected;
    } cases[] = {
        {"16", 16}, {"+16", 16}, {"016", 16}, {"0x10", 16}, {"0X10", 16}, {"$10", 16}, {"x10", 16},
        {"X10", 16}, {"$0010", 16}, {"   16", 16}, {"$aBcD", 0xABCD},
        {"0", 0}, {"-0", 0}, {"+0", 0}, {"$0", 0}, {"-3", -3},
        {"2147483647", 2147483647}, {"-2147483647", -2147483647}, {"00000000002147483647", 2147483647},
        {"2147483648", d}, {"-2147483648", d}, {"99999999999999999999", d},
        {"$FFFFFFFF", -1}, {"$80000000", -2147483647 - 1}, {"$000000001", 1}, {"0x00000000FFFFFFFF", -1},
        {"$100000000", d},
        {"", d}, {"   ", d}, {"abc", d}, {"12abc", d}, {"1.5", d}, {"16 ", d}, {"- 5", d}, {"\t16", d},
        {"16;", d}, {"1e3", d}, {"$1G", d},
        {"+", d}, {"-", d}, {"$", d}, {"x", d}, {"0x", d}, {"-$10", d}, {"-0x10", d}, {"+$10", d}, {"$-1", d},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseInteger(c.Text, d), c.Expected) << '"' << c.Text << '"';
    }
}

// The parameter is unsigned because a plain char may be signed, and 0x83 would then compare as a
// negative number and miss both ranges.
bool ShiftJisLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

TEST(SettingsPath, KeepsTheExecutablesDirectory) {
    // The colon counts as a separator so that C:prank.exe keeps its drive. A null function means
    // that every byte is a character of its own.
    const TPathSyntax windows{"\\:", nullptr};
    const TPathSyntax japaneseWindows{"\\:", ShiftJisLeadByte};
    const TPathSyntax linux{"/", nullptr};
    const struct {
        const TPathSyntax& Syntax;
        std::string_view ExePath;
        std::string_view Expected;
    } cases[] = {
        {windows, "C:\\Tools\\prank.exe", "C:\\Tools\\Grelin.ini"},
        {windows, "C:\\prank.exe", "C:\\Grelin.ini"},
        {windows, "C:prank.exe", "C:Grelin.ini"},
        {windows, "prank.exe", "Grelin.ini"},
        {windows, "", "Grelin.ini"},
        // 0x83 0x5C is one Shift-JIS character whose second byte looks like a backslash.
        {japaneseWindows, "C:\\dir\\\x83\x5C" "a.exe", "C:\\dir\\Grelin.ini"},
        {japaneseWindows, "C:\\\x83\x5C\\a.exe", "C:\\\x83\x5C\\Grelin.ini"},
        {windows, "C:\\dir\\\x83\x5C" "a.exe", "C:\\dir\\\x83\x5CGrelin.ini"},
        {japaneseWindows, "C:\\dir\\\x83", "C:\\dir\\Grelin.ini"},
        {linux, "/usr/local/bin/grelin", "/usr/local/bin/Grelin.ini"},
        {linux, "/grelin", "/Grelin.ini"},
        {linux, "/opt/a\\b:c/grelin", "/opt/a\\b:c/Grelin.ini"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsPath(c.ExePath, c.Syntax), c.Expected) << c.ExePath;
    }
}

// The first match wins, even over a second section of the same name. One matching pair of quotes
// is removed and the blanks inside it stay. A key with "=" and nothing after it gives an empty
// value, but a key without "=" counts as missing and gives the default.
TEST(IniFile, ReadsTheWayTheWindowsProfileReaderDoes) {
    const struct {
        // A view carries its length, so the cases with the sv suffix keep their NUL bytes; a plain
        // literal would end at the first one.
        std::string_view File;
        std::string_view Key;
        std::string_view Expected;
    } cases[] = {
        {"[Grelin]\nPrintString=Hello\n", "PrintString", "Hello"},
        {"[grelin]\nprintstring=Hello\n", "PrintString", "Hello"},
        {"  [ Grelin ]  \n  PrintString  =  Hello world  \n", "PrintString", "Hello world"},
        {"[Grelin]\r\nPrintString=Hello\r\nWaitTime=5\r\n", "PrintString", "Hello"},
        {"\xEF\xBB\xBF[Grelin]\nPrintString=Hello", "PrintString", "Hello"},
        {"[Grelin]\nPrintString=\" quoted \"\n", "PrintString", " quoted "},
        {"[Grelin]\nPrintString='single'\n", "PrintString", "single"},
        {"[Grelin]\nPrintString=\"unmatched'\n", "PrintString", "\"unmatched'"},
        {"[Grelin]\nPrintString=\"\n", "PrintString", "\""},
        {"[Grelin]\nPrintString=\n", "PrintString", ""},
        {"[Grelin]\nPrintString=a=b ; not a comment\n", "PrintString", "a=b ; not a comment"},
        {"[Grelin]\n;PrintString=commented\nPrintString=real\n", "PrintString", "real"},
        {"[Grelin]\nPrintString=first\nPrintString=second\n", "PrintString", "first"},
        {"[Grelin]\nPrintString=first\n[Grelin]\nPrintString=second\n", "PrintString", "first"},
        {"[Other]\nPrintString=other\n[Grelin]\nPrintString=mine\n", "PrintString", "mine"},
        {"[Other]\nPrintString=other\n", "PrintString", "default"},
        {"PrintString=outside\n", "PrintString", "default"},
        {"[Grelin]\nPrintString\n", "PrintString", "default"},
        {"[Grelin]\nPrint String=spaced\n", "PrintString", "default"},
        {"[Grelin]\nPrintString=ab\0cd\nWaitTime=1\n"sv, "PrintString", "ab"},
        {"\0\x01\xFF\xFE[\x80]\n\0=\0\n"sv, "PrintString", "default"},
        {"", "PrintString", "default"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const TIniFile ini(dir.Write("Grelin.ini", std::string(c.File)));
        EXPECT_EQ(ini.ReadString("Grelin", c.Key, "default"), c.Expected) << c.File;
    }
}

TEST(IniFile, CutsLongValuesTo1023Bytes) {
    TempDir dir;
    const std::string value(2000, 'v');
    const TIniFile ini(dir.Write("Grelin.ini", "[Grelin]\nPrintString=" + value + "\n"));
    EXPECT_EQ(ini.ReadString("Grelin", "PrintString", ""), value.substr(0, 1023));
}

TEST(IniFile, GivesTheDefaultForWhatCannotBeRead) {
    TempDir dir;
    // On Linux a directory can be opened like a file and fails only when it is read, so it tests
    // another step than a missing file does.
    fs::create_directory(dir.Path / "directory.ini");
    std::vector<std::string> paths = {
        (dir.Path / "missing.ini").string(),
        (dir.Path / "no-dir" / "Grelin.ini").string(),
        (dir.Path / "directory.ini").string(),
    };
#if !defined(_WIN32)
    // Places that could block a reader or never end, a 200 MB file, and one endless line,
    // the last two with the key behind: the reader stops long before.
    const std::string fifo = (dir.Path / "fifo.ini").string();
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
    // reader that simply opened it would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir.Write("huge.ini", "[Grelin]\n");
    // Growing the file writes no data: the added part reads as zeros and takes little or no disk
    // space on most file systems.
    fs::resize_file(huge, 200u << 20);
    std::ofstream(huge, std::ios::binary | std::ios::app) << "\nWaitTime=5\n";
    paths.insert(paths.end(), {fifo, "/dev/zero", "/dev/null", huge,
                               dir.Write("endless.ini", "[Grelin]\n" + std::string(8 << 20, 'x') + "\nWaitTime=5\n")});
#endif
    for (const std::string& path : paths) {
        EXPECT_EQ(TIniFile(path).ReadString("Grelin", "WaitTime", "default"), "default") << path;
    }
}

TEST(Settings, StartEmptyAndLoadTheirDefaults) {
    TSettings settings;
    EXPECT_EQ(settings.PrintString, "");
    EXPECT_EQ(settings.BlockSize, 0);
    EXPECT_EQ(settings.WaitTime, 0);

    TempDir dir;
    settings.Load((dir.Path / "Grelin.ini").string());
    EXPECT_EQ(settings.BlockSize, 4);
    EXPECT_EQ(settings.WaitTime, 10);
    EXPECT_EQ(settings.PrintString, DefaultPrintString);
#if defined(_WIN32)
    // 24 bytes are two for each of the twelve characters spelled out in the other branch; in UTF-8
    // each of them takes three.
    EXPECT_EQ(DefaultPrintString.size(), 24u);
#else
    EXPECT_EQ(DefaultPrintString, "\u308F\u306F\u306F\u306F\u306F\u306F\u306F\u306F\u306F\u306F\u306F\u306F");
#endif
}

// BlockSize has an upper limit only: 101 becomes 100, while 0 and -3 pass unchanged. Text that is
// not a number gives the default 4, not the limit. $64 is 6 * 16 + 4 = 100, just at the limit.
TEST(Settings, LimitBlockSizeAndTakeWaitTimeAsRead) {
    const struct {
        std::string_view BlockSize;
        std::int32_t Expected;
    } blockSizes[] = {
        {"8", 8}, {"100", 100}, {"101", 100}, {"5000", 100}, {"2147483647", 100}, {"0", 0}, {"-3", -3},
        {"", 4}, {"ten", 4}, {"$64", 100},
    };
    TempDir dir;
    for (const auto& c : blockSizes) {
        TSettings settings;
        settings.Load(dir.Write("Grelin.ini", "[Grelin]\nBlockSize=" + std::string(c.BlockSize) + "\n"));
        EXPECT_EQ(settings.BlockSize, c.Expected) << c.BlockSize;
    }
    for (std::int32_t waitTime : {-1, 0, 2147483647}) {
        TSettings settings;
        settings.Load(dir.Write("Grelin.ini", "[Grelin]\nWaitTime=" + std::to_string(waitTime) + "\n"));
        EXPECT_EQ(settings.WaitTime, waitTime);
    }
}

TEST(Settings, TheSampleFileGivesTheDefaults) {
#if defined(_WIN32)
    const std::string sample = std::string("Z:") + GRELIN_SAMPLE_SETTINGS;  // Wine's drive for the Unix root
#else
    const std::string sample = GRELIN_SAMPLE_SETTINGS;
#endif
    // Load gives the same 4 and 10 for a file it cannot find, so this line first proves that the
    // sample is really read.
    EXPECT_EQ(TIniFile(sample).ReadString("Grelin", "WaitTime", "missing"), "10");
    TSettings settings;
    settings.Load(sample);
    EXPECT_EQ(settings.BlockSize, 4);
    EXPECT_EQ(settings.WaitTime, 10);
    EXPECT_EQ(settings.PrintString, DefaultPrintString);
}

// The file's own rules (a key in any letter case, blanks, quotes) hold for Monitors too; its
// value is All in any letter case, and anything else is the primary monitor alone.
TEST(Settings, MonitorsAreAllOnlyWhenTheFileSaysAll) {
    const struct {
        // The case is a whole line, not just a value, so that the key's spelling and a leading
        // semicolon can vary too.
        std::string_view Line;
        TMonitors Expected;
    } cases[] = {
        {"Monitors=All", TMonitors::All},       {"monitors = all", TMonitors::All},      {"MONITORS=\"ALL\"", TMonitors::All},
        {"Monitors=Primary", TMonitors::Primary}, {"Monitors=", TMonitors::Primary},      {"Monitors=Al", TMonitors::Primary},
        {"Monitors=All of them", TMonitors::Primary}, {"Monitors=2", TMonitors::Primary}, {"; Monitors=All", TMonitors::Primary},
    };
    TempDir dir;
    {
        TSettings settings;
        settings.Load(dir.Write("Grelin.ini", "[Grelin]\nBlockSize=7\n"));
        EXPECT_EQ(settings.Monitors, TMonitors::Primary) << "missing";
    }
    for (const auto& c : cases) {
        TSettings settings;
        settings.Load(dir.Write("Grelin.ini", "[Grelin]\n" + std::string(c.Line) + "\n"));
        EXPECT_EQ(settings.Monitors, c.Expected) << c.Line;
    }
}

// An empty value is not a missing one: the message stays empty instead of falling back to
// DefaultPrintString.
TEST(Settings, EmptyPrintStringStaysEmpty) {
    TempDir dir;
    TSettings settings;
    settings.Load(dir.Write("Grelin.ini", "[Grelin]\nPrintString=\nBlockSize=7\nWaitTime=20\n"));
    EXPECT_EQ(settings.PrintString, "");
    // PrintString is empty before loading as well; 7 and 20 differ from the defaults and so show
    // that the file was read.
    EXPECT_EQ(settings.BlockSize, 7);
    EXPECT_EQ(settings.WaitTime, 20);
}

}  // namespace
