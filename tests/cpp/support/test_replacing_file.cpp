#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/file_io.hpp"
#include "support/replacing_file.hpp"

using namespace zorq;
namespace fs = std::filesystem;

namespace {

class ReplacingFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("zorq_replacing_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir_)) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    static fs::perms mode_of(const std::string& p) { return fs::status(p).permissions(); }

    fs::path dir_;
};

// Lowers the file-size limit for one scope, with SIGXFSZ ignored so that
// a write beyond it fails with EFBIG instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = old_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    sighandler_t old_handler_;
};

}  // namespace

TEST_F(ReplacingFileTest, FailedWriteLeavesTheOldFileAndNoOther) {
    const std::string target = path("out.mol2");
    ASSERT_TRUE(text::write_file(target, "old\n"));
    {
        FileSizeLimit limit(100);
        auto written = text::write_file(target, std::string(1000, 'x'));
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().message(), "File too large (os error 27)");
    }
    EXPECT_EQ(*text::read_file(target), "old\n");
    EXPECT_EQ(names(), std::vector<std::string>{"out.mol2"});
}

TEST_F(ReplacingFileTest, OnlyACommittedFileTakesThePlaceOfTheOld) {
    const std::string target = path("t.dat");
    ASSERT_TRUE(text::write_file(target, "old\n"));
    {
        auto file = ReplacingFile::create(target);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write("rows that are never committed\n"));
        EXPECT_EQ(names().size(), 2u);  // the old file and the one being written
    }
    EXPECT_EQ(*text::read_file(target), "old\n");
    EXPECT_EQ(names(), std::vector<std::string>{"t.dat"});

    auto file = ReplacingFile::create(target);
    ASSERT_TRUE(file && file->write("new\n") && file->write("rows\n"));
    EXPECT_EQ(*text::read_file(target), "old\n");
    ASSERT_TRUE(file->commit());
    EXPECT_EQ(*text::read_file(target), "new\nrows\n");
    EXPECT_EQ(names(), std::vector<std::string>{"t.dat"});
}

TEST_F(ReplacingFileTest, PermissionsLinksAndDirectories) {
    // A new file gets 0666 less the mask; an existing one keeps its bits.
    const mode_t old_mask = ::umask(022);
    ASSERT_TRUE(text::write_file(path("new.mol"), "a"));
    ::umask(old_mask);
    EXPECT_EQ(mode_of(path("new.mol")), fs::perms(0644));
    fs::permissions(path("new.mol"), fs::perms(0604));
    ASSERT_TRUE(text::write_file(path("new.mol"), "b"));
    EXPECT_EQ(mode_of(path("new.mol")), fs::perms(0604));

    // A link stays a link; the file it names gets the content.
    fs::create_symlink("new.mol", path("link.mol"));
    ASSERT_TRUE(text::write_file(path("link.mol"), "through the link"));
    EXPECT_TRUE(fs::is_symlink(path("link.mol")));
    EXPECT_EQ(*text::read_file(path("new.mol")), "through the link");

    fs::create_directory(path("sub"));
    EXPECT_EQ(text::write_file(path("sub"), "x").error().message(), "Is a directory (os error 21)");
    EXPECT_EQ(text::write_file(path("missing/x.mol2"), "x").error().message(),
              "No such file or directory (os error 2)");
    EXPECT_EQ(names(), (std::vector<std::string>{"link.mol", "new.mol", "sub"}));
}

TEST_F(ReplacingFileTest, DanglingLinksStayAndTheirTargetsAreCreated) {
    // A chain of two links, the second relative to its own directory,
    // ending at a file that does not exist yet.
    fs::create_directory(path("sub"));
    fs::create_symlink("sub/hop", path("out.mol2"));
    fs::create_symlink("target.mol2", path("sub/hop"));
    ASSERT_TRUE(text::write_file(path("out.mol2"), "first"));
    EXPECT_TRUE(fs::is_symlink(path("out.mol2")));
    EXPECT_TRUE(fs::is_symlink(path("sub/hop")));
    EXPECT_EQ(*text::read_file(path("sub/target.mol2")), "first");

    // Written again, the created target is replaced; the links still stay.
    ASSERT_TRUE(text::write_file(path("out.mol2"), "second"));
    EXPECT_TRUE(fs::is_symlink(path("out.mol2")));
    EXPECT_EQ(*text::read_file(path("sub/target.mol2")), "second");
}

TEST_F(ReplacingFileTest, AFifoIsWrittenIntoNotReplaced) {
    const std::string fifo = path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader that is already there lets the writer open the FIFO at once.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const Status written = text::write_file(fifo, "through the pipe\n");
    char buf[64] = {};
    const ssize_t got = ::read(reader, buf, sizeof buf);
    ::close(reader);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(std::string(buf, got > 0 ? static_cast<std::size_t>(got) : 0), "through the pipe\n");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(names(), std::vector<std::string>{"pipe"});
}

TEST_F(ReplacingFileTest, ADeviceIsWrittenIntoNotReplaced) {
    // Directly and through a link; either way /dev/null stays a device.
    fs::create_symlink("/dev/null", path("null"));
    ASSERT_TRUE(text::write_file(path("null"), "discarded"));
    EXPECT_TRUE(fs::is_symlink(path("null")));
    ASSERT_TRUE(text::write_file("/dev/null", "discarded"));
    struct stat st;
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(names(), std::vector<std::string>{"null"});
}
