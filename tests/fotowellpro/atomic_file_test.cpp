#include "fotowellpro/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/sandbox.hpp"

namespace fotowellpro {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void put_file(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

class AtomicFileTest : public fotowell::testing::Sandbox {};

TEST_F(AtomicFileTest, WritesNewAndReplacesExistingFilesLeavingNoTemp) {
    fs::path target = sandbox_dir() / "settings.json";
    write_file_atomically(target, "first");
    EXPECT_EQ(read_file(target), "first");
    put_file(sandbox_dir() / "settings.json.part", "stale");
    write_file_atomically(target, std::string("sec\0ond", 7), ".part");
    EXPECT_EQ(read_file(target), std::string("sec\0ond", 7));
    EXPECT_FALSE(fs::exists(sandbox_dir() / "settings.json.part"));
    EXPECT_FALSE(fs::exists(sandbox_dir() / "settings.json.temp"));
}

TEST_F(AtomicFileTest, MissingFolderIsNotCreated) {
    fs::path target = sandbox_dir() / "absent" / "file";
    EXPECT_THROW(write_file_atomically(target, "x"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(sandbox_dir() / "absent"));
}

TEST_F(AtomicFileTest, TargetKeepsOldContentUntilCommit) {
    fs::path target = sandbox_dir() / "pic.jpg";
    put_file(target, "old");
    put_file(sandbox_dir() / "pic.jpg.temp", "a longer stale partial download");
    AtomicFileWriter writer(target);
    EXPECT_EQ(writer.temp_path(), sandbox_dir() / "pic.jpg.temp");
    writer.write("new ");
    writer.write("data");
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(read_file(writer.temp_path()), "new data");  // stale temp truncated
    writer.commit();
    EXPECT_EQ(read_file(target), "new data");
    EXPECT_FALSE(fs::exists(writer.temp_path()));
    EXPECT_THROW(writer.write("late"), std::logic_error);
    EXPECT_THROW(writer.commit(), std::logic_error);
}

TEST_F(AtomicFileTest, AbandonedWriterRemovesOrKeepsTemp) {
    fs::path target = sandbox_dir() / "video.mp4";
    put_file(target, "old");
    for (bool keep : {false, true}) {
        AtomicFileWriter::Options options;
        options.keep_temp_on_failure = keep;
        {
            AtomicFileWriter writer(target, options);
            writer.write("partial");
        }
        EXPECT_EQ(read_file(target), "old");
        EXPECT_EQ(fs::exists(sandbox_dir() / "video.mp4.temp"), keep) << "keep " << keep;
    }
    EXPECT_EQ(read_file(sandbox_dir() / "video.mp4.temp"), "partial");
}

TEST_F(AtomicFileTest, WriteErrorThrowsAndLeavesTargetAlone) {
    // The temporary name leads to a device that is always full.
    fs::path target = sandbox_dir() / "session";
    put_file(target, "old");
    for (bool keep : {false, true}) {
        fs::create_symlink("/dev/full", sandbox_dir() / "session.temp");
        AtomicFileWriter::Options options;
        options.keep_temp_on_failure = keep;
        AtomicFileWriter writer(target, options);
        EXPECT_THROW(writer.write(std::string(100000, 'x')), fs::filesystem_error);
        EXPECT_EQ(read_file(target), "old");
        EXPECT_EQ(fs::is_symlink(sandbox_dir() / "session.temp"), keep) << "keep " << keep;
        fs::remove(sandbox_dir() / "session.temp");
    }
}

TEST_F(AtomicFileTest, FailedRenameRemovesTemp) {
    fs::path target = sandbox_dir() / "occupied";
    fs::create_directory(target);
    put_file(target / "inside", "x");
    EXPECT_THROW(write_file_atomically(target, "data"), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_FALSE(fs::exists(sandbox_dir() / "occupied.temp"));
}

TEST_F(AtomicFileTest, RequestedPermissionsHoldFromTheStartWhateverUmask) {
    fs::path target = sandbox_dir() / "session-alice";
    put_file(sandbox_dir() / "session-alice.temp", "stale");
    fs::permissions(sandbox_dir() / "session-alice.temp", fs::perms(0644));
    mode_t old_umask = ::umask(0);
    AtomicFileWriter::Options options;
    options.permissions = fs::perms(0600);
    AtomicFileWriter writer(target, options);
    EXPECT_EQ(fs::status(writer.temp_path()).permissions() & fs::perms::mask, fs::perms(0600));
    writer.write("secret");
    writer.commit();
    ::umask(old_umask);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask, fs::perms(0600));
}

}  // namespace
}  // namespace fotowellpro
