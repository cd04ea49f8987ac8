/*
 * Checks that replacing a file is all or nothing: the target keeps its old content until commit,
 * and a failed or abandoned write leaves it as it was. The tests work in a sandbox folder, and
 * several compare the full list of names there, so that a leftover temporary file fails them as
 * surely as wrong content. The whole-file functions, the writer class and create_fresh_file are
 * run against write errors, a failing rename, planted links and many threads with one target.
 */
#include "fotowellpro/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/sandbox.hpp"

namespace fotowellpro {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a comparison with expected content
// fails without an exception.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// An ordinary write that truncates in place and follows links, with none of the guarantees under
// test; it only sets the scene.
void put_file(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Writes past `bytes` fail with EFBIG while this lives, as on a full disk.
class FileSizeLimit {
  public:
    // The limit holds for the whole process and counts the size of each single file, not the sum
    // of what is written.
    explicit FileSizeLimit(rlim_t bytes) {
        // By default this signal ends the process at the first write over the limit; ignored, it
        // lets the write return EFBIG.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_limit_);
        rlimit limit = old_limit_;
        // Only the soft limit is lowered. The hard one stays, so the destructor can raise the soft
        // limit again without privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit goes back before the handler, so the low limit is never in force together with the
    // default signal action.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_limit_);
        std::signal(SIGXFSZ, old_handler_);
    }
    // A copy would restore the saved limit and handler a second time, perhaps in the middle of
    // another test.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit old_limit_{};
    void (*old_handler_)(int) = nullptr;
};

class AtomicFileTest : public fotowell::testing::Sandbox {};

TEST_F(AtomicFileTest, WritesNewAndReplacesExistingFilesLeavingNoTemp) {
    fs::path target = sandbox_dir() / "settings.json";
    write_file_atomically(target, "first");
    EXPECT_EQ(read_file(target), "first");
    // The length is given because the content holds a null byte, which would otherwise end the
    // string after "sec".
    write_file_atomically(target, std::string("sec\0ond", 7), ".part");
    EXPECT_EQ(read_file(target), std::string("sec\0ond", 7));
    EXPECT_EQ(names_in(sandbox_dir()), std::set<std::string>{"settings.json"});
}

TEST_F(AtomicFileTest, MissingFolderIsNotCreated) {
    fs::path target = sandbox_dir() / "absent" / "file";
    EXPECT_THROW(write_file_atomically(target, "x"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(sandbox_dir() / "absent"));
}

TEST_F(AtomicFileTest, TargetKeepsOldContentUntilCommit) {
    fs::path target = sandbox_dir() / "pic.jpg";
    put_file(target, "old");
    AtomicFileWriter writer(target);
    // A rename is atomic only within one file system, so the temporary file has to sit beside the
    // target.
    EXPECT_EQ(writer.temp_path().parent_path(), sandbox_dir());
    // Only the two ends of the name are pinned, which leaves room between them for a part that
    // differs from writer to writer.
    EXPECT_TRUE(writer.temp_path().filename().string().starts_with("pic.jpg."));
    EXPECT_EQ(writer.temp_path().extension(), ".temp");
    writer.write("new ");
    writer.write("data");
    EXPECT_EQ(read_file(target), "old");
    // Read through a second handle while the writer is open: both pieces have reached the file and
    // do not wait in a buffer for commit.
    EXPECT_EQ(read_file(writer.temp_path()), "new data");
    writer.commit();
    EXPECT_EQ(read_file(target), "new data");
    EXPECT_EQ(names_in(sandbox_dir()), std::set<std::string>{"pic.jpg"});
    // A committed writer is spent. Using it again is a mistake of the caller, hence logic_error
    // and not a file system error.
    EXPECT_THROW(writer.write("late"), std::logic_error);
    EXPECT_THROW(writer.commit(), std::logic_error);
}

TEST_F(AtomicFileTest, AbandonedWriterRemovesOrKeepsTemp) {
    fs::path target = sandbox_dir() / "video.mp4";
    put_file(target, "old");
    // Longer than "partial", so bytes left over from it would show in the last check if the file
    // were not replaced or emptied.
    put_file(sandbox_dir() / "video.mp4.temp", "a longer stale partial download");
    for (bool keep : {false, true}) {
        AtomicFileWriter::Options options;
        options.keep_temp_on_failure = keep;
        {
            // Leaves the scope without commit, so the destructor decides what happens to the
            // temporary file.
            AtomicFileWriter writer(target, options);
            writer.write("partial");
        }
        EXPECT_EQ(read_file(target), "old");
        // The names are the same in both rounds for different reasons: without keep the writer's
        // own file is gone and the stale one remains, with keep the abandoned file itself stays
        // under this name.
        EXPECT_EQ(names_in(sandbox_dir()), (std::set<std::string>{"video.mp4", "video.mp4.temp"}))
            << "keep " << keep;
    }
    // The kept partial file replaced the stale one.
    EXPECT_EQ(read_file(sandbox_dir() / "video.mp4.temp"), "partial");
}

TEST_F(AtomicFileTest, WriteErrorThrowsAndLeavesTargetAlone) {
    fs::path target = sandbox_dir() / "session";
    put_file(target, "old");
    FileSizeLimit limit(1000);
    // The round without keep has to come first, because a session.temp kept by the other round
    // would spoil its count of one name.
    for (bool keep : {false, true}) {
        AtomicFileWriter::Options options;
        options.keep_temp_on_failure = keep;
        AtomicFileWriter writer(target, options);
        // Of the 100000 bytes the kernel may accept the first 1000 and report a short write; the
        // error shows only when the writer goes on with the rest.
        EXPECT_THROW(writer.write(std::string(100000, 'x')), fs::filesystem_error);
        EXPECT_EQ(read_file(target), "old");
        // The writer is still alive here, so the failed write itself must have removed the file,
        // not the destructor.
        EXPECT_EQ(fs::exists(sandbox_dir() / "session.temp"), keep) << "keep " << keep;
        EXPECT_EQ(names_in(sandbox_dir()).size(), keep ? 2U : 1U) << "keep " << keep;
    }
}

TEST_F(AtomicFileTest, FailedRenameRemovesTemp) {
    fs::path target = sandbox_dir() / "occupied";
    // A file cannot be renamed over a directory, so the error comes at the last step, when the
    // data is already in the temporary file.
    fs::create_directory(target);
    put_file(target / "inside", "x");
    EXPECT_THROW(write_file_atomically(target, "data"), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(names_in(sandbox_dir()), std::set<std::string>{"occupied"});
}

// A link planted under the temporary or the final name is replaced, never
// written through, whichever way the file is written.
TEST_F(AtomicFileTest, PlantedLinksAreReplacedNotFollowed) {
    const fs::path victim = sandbox_dir() / "victim";
    const fs::path folder = sandbox_dir() / "downloads";
    fs::create_directory(folder);
    const fs::path target = folder / "pic.jpg";
    struct Case {
        const char* name;
        std::function<void()> write;
    };
    const std::vector<Case> writes{
        {"whole file", [&] { write_file_atomically(target, "new"); }},
        {"durable whole file", [&] { write_file_durably(target, "new"); }},
        {"writer",
         [&] {
             AtomicFileWriter writer(target);
             writer.write("new");
             writer.commit();
         }},
        {"media writer", [&] {
             AtomicFileWriter::Options options;
             // A writer that keeps its file uses the plain name pic.jpg.temp, as the test of
             // abandoned writers shows, and so meets the second planted link directly.
             options.keep_temp_on_failure = true;
             AtomicFileWriter writer(target, options);
             writer.write("new");
             writer.commit();
         }}};
    for (const auto& write : writes) {
        // Four ways of writing times two planted names make eight cases, each with a new folder
        // that holds nothing but the link.
        for (const char* planted : {"pic.jpg", "pic.jpg.temp"}) {
            put_file(victim, "precious");
            fs::remove_all(folder);
            fs::create_directory(folder);
            fs::create_symlink(victim, folder / planted);
            write.write();
            EXPECT_EQ(read_file(victim), "precious") << write.name << ", " << planted;
            // Needed beside the content check, because read_file follows links and would be
            // content with a link to the right data.
            EXPECT_FALSE(fs::is_symlink(target)) << write.name << ", " << planted;
            EXPECT_EQ(read_file(target), "new") << write.name << ", " << planted;
        }
    }
}

TEST_F(AtomicFileTest, FreshFileReplacesWhateverHadItsName) {
    const fs::path victim = sandbox_dir() / "victim";
    const fs::path path = sandbox_dir() / "pic.jpg.temp";
    const std::vector<std::pair<const char*, std::function<void()>>> plants{
        {"nothing", [] {}},
        {"stale file", [&] { put_file(path, "stale"); }},
        {"link", [&] { fs::create_symlink(victim, path); }},
        {"dangling link", [&] { fs::create_symlink(sandbox_dir() / "absent", path); }},
        {"hard link", [&] { fs::create_hard_link(victim, path); }}};
    for (const auto& [name, plant] : plants) {
        put_file(victim, "precious");
        // Does nothing when the path is absent, as in the first round; later it clears the file
        // made by the round before.
        fs::remove(path);
        plant();
        const int fd = create_fresh_file(path);
        // Stops here on failure, since the lines below need a valid descriptor.
        ASSERT_GE(fd, 0) << name;
        EXPECT_EQ(::write(fd, "new", 3), 3) << name;
        ::close(fd);
        // For the hard link this holds only if the old name was removed: both names lead to one
        // file, and truncating it would empty victim too.
        EXPECT_EQ(read_file(victim), "precious") << name;
        EXPECT_FALSE(fs::is_symlink(path)) << name;
        EXPECT_EQ(read_file(path), "new") << name;
        // Opening a dangling link for creation would follow it and make the file at the far end.
        EXPECT_FALSE(fs::exists(sandbox_dir() / "absent")) << name;
    }
}

// Writers of one file at once each use a temporary file of their own: every
// write succeeds and the file ends as one of them wrote it.
TEST_F(AtomicFileTest, ConcurrentWritersOfOneFileAllSucceed) {
    const fs::path target = sandbox_dir() / "session-alice";
    put_file(target, "old");
    std::atomic<int> failures{0};
    {
        // The threads are joined when this vector is destroyed, so the checks after the block see
        // the final state.
        std::vector<std::jthread> writers;
        // 24 threads with 20 rounds make 480 replacements, half by write_file_durably and half by
        // a writer object.
        for (int i = 0; i < 24; ++i) {
            writers.emplace_back([&, i] {
                for (int round = 0; round < 20; ++round) {
                    try {
                        if (i % 2 == 0) {
                            write_file_durably(target, "writer " + std::to_string(i));
                        } else {
                            AtomicFileWriter writer(target);
                            writer.write("writer " + std::to_string(i));
                            writer.commit();
                        }
                    } catch (const fs::filesystem_error&) {
                        // An exception that left the thread would end the whole program, so it is
                        // counted and judged after the join.
                        ++failures;
                    }
                }
            });
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(read_file(target).starts_with("writer "));
    EXPECT_EQ(names_in(sandbox_dir()), std::set<std::string>{"session-alice"});
}

TEST_F(AtomicFileTest, RequestedPermissionsHoldFromTheStartWhateverUmask) {
    fs::path target = sandbox_dir() / "session-alice";
    put_file(sandbox_dir() / "session-alice.temp", "stale");
    fs::permissions(sandbox_dir() / "session-alice.temp", fs::perms(0644));
    // With no umask to hide them, bits that are too wide at creation become visible.
    mode_t old_umask = ::umask(0);
    AtomicFileWriter::Options options;
    options.permissions = fs::perms(0600);
    AtomicFileWriter writer(target, options);
    // Checked before the first write, so the content is at no time readable under wider
    // permissions, such as the 0644 of the stale file.
    EXPECT_EQ(fs::status(writer.temp_path()).permissions() & fs::perms::mask, fs::perms(0600));
    writer.write("secret");
    writer.commit();
    ::umask(old_umask);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask, fs::perms(0600));
}

}  // namespace
}  // namespace fotowellpro
