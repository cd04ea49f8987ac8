/*
 * Checks the store that remembers, for each profile, its id, its picture and the newest time seen
 * of each kind of media, in an INI file. Setters write the file at once, so the tests read its
 * bytes or open a second store to see what was really saved. Python's configparser and strptime
 * serve as the reference: the same input goes through a small Python function and through the code
 * here, and the results must be equal. The last test lets several stores and threads write one
 * file to show that no change is lost.
 */
#include "fotowellpro/engine/latest_stamps.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/python_oracle.hpp"
#include "support/sandbox.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::run_python_each;

// Opened as binary so that line ends are compared byte for byte and never translated.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes are there for the next reader.
    std::ofstream(path, std::ios::binary) << bytes;
}

// 2 January 2024, 04:04:05 at UTC+1.
DateTime alice_time() {
    DateTime time{2024, 1, 2, 4, 4, 5, 0, 3600, "CET"};
    return time;
}

class LatestStampsTest : public fotowell::testing::Sandbox {
  protected:
    // The config directory does not exist at first. The store creates it when it first writes,
    // while tests that write the file by hand have to create it themselves.
    std::filesystem::path file() const { return sandbox_dir() / "config" / "stamps.ini"; }
};

// Reading must leave no trace: after all getters have answered, not even the directory exists. A
// time that was never set reads as the epoch at UTC, so any later post counts as new.
TEST_F(LatestStampsTest, MissingFileAnswersDefaultsAndFirstSetterCreatesIt) {
    LatestStamps stamps(file());
    const std::int64_t epoch = 0;
    for (const DateTime& time :
         {stamps.get_last_post_timestamp("alice"), stamps.get_last_tagged_timestamp("alice"),
          stamps.get_last_reels_timestamp("alice"), stamps.get_last_igtv_timestamp("alice"),
          stamps.get_last_story_timestamp("alice")}) {
        EXPECT_EQ(epoch_microseconds(time), epoch);
        EXPECT_EQ(time.utc_offset_seconds, 0);
    }
    EXPECT_EQ(stamps.get_profile_id("alice"), std::nullopt);
    EXPECT_EQ(stamps.get_profile_pic("alice"), "");
    EXPECT_FALSE(std::filesystem::exists(file().parent_path()));

    stamps.set_profile_pic("alice", "pic_n.jpg");
    EXPECT_EQ(read_file(file()), "[alice]\nprofile-pic = pic_n.jpg\n\n");
    // A second store has no memory of the setter, so this answer can only come from the file.
    EXPECT_EQ(LatestStamps(file()).get_profile_pic("alice"), "pic_n.jpg");
}

// The same changes made through configparser give the same bytes, and each
// key keeps the place where it was first set.
TEST_F(LatestStampsTest, WritesTheLayoutConfigparserWrites) {
    // The calls alternate between sections on purpose. The picture set after Bob's id still goes
    // into alice's section, and the second post stamp replaces the first on its own line instead
    // of moving below the picture. The 250 microseconds are padded to six digits as .000250, and
    // the percent sign is written as it is because no interpolation takes place.
    LatestStamps stamps(file());
    stamps.set_last_post_timestamp("alice", alice_time());
    stamps.save_profile_id("Bob", 7);
    stamps.set_profile_pic("alice", "a b%.jpg");
    DateTime later = alice_time();
    later.microsecond = 250;
    stamps.set_last_post_timestamp("alice", later);
    const std::string expected =
        "[alice]\n"
        "post-timestamp = 2024-01-02T04:04:05.000250+0100\n"
        "profile-pic = a b%.jpg\n"
        "\n"
        "[Bob]\n"
        "profile-id = 7\n"
        "\n";
    EXPECT_EQ(read_file(file()), expected);
    // The Python function ignores its input, so one empty input is enough to run it once. It
    // repeats the changes in the same order, which matters because the order decides the layout.
    const std::vector<std::string> oracle = run_python_each(
        "import configparser, io\n"
        "from datetime import datetime, timezone, timedelta\n"
        "def oracle(data):\n"
        "    c = configparser.ConfigParser(interpolation=None)\n"
        "    t = datetime(2024, 1, 2, 4, 4, 5, tzinfo=timezone(timedelta(hours=1)))\n"
        "    c.add_section('alice')\n"
        "    c.set('alice', 'post-timestamp', t.strftime('%Y-%m-%dT%H:%M:%S.%f%z'))\n"
        "    c.add_section('Bob')\n"
        "    c.set('Bob', 'profile-id', '7')\n"
        "    c.set('alice', 'profile-pic', 'a b%.jpg')\n"
        "    c.set('alice', 'post-timestamp',\n"
        "          t.replace(microsecond=250).strftime('%Y-%m-%dT%H:%M:%S.%f%z'))\n"
        "    out = io.StringIO()\n"
        "    c.write(out)\n"
        "    return out.getvalue().encode()\n",
        {""});
    // Ties the literal above to configparser itself, so the layout expected here cannot drift from
    // the one it imitates.
    EXPECT_EQ(oracle.at(0), expected);

    const LatestStamps reread(file());
    EXPECT_EQ(epoch_microseconds(reread.get_last_post_timestamp("alice")),
              epoch_microseconds(later));
    // The instant alone would be equal in any zone. The offset is checked separately to show that
    // it is stored and not converted to UTC.
    EXPECT_EQ(reread.get_last_post_timestamp("alice").utc_offset_seconds, 3600);
    EXPECT_EQ(reread.get_profile_id("Bob"), 7);
    // Section names keep their case.
    EXPECT_EQ(reread.get_profile_id("bob"), std::nullopt);
    // Written through a temporary file that does not stay behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file().parent_path()), {}), 1);
}

// Stamps read as strptime reads "%Y-%m-%dT%H:%M:%S.%f%z"; whatever does not
// parse reads as the epoch.
TEST_F(LatestStampsTest, StampsParseAsStrptimeDoes) {
    // The list mixes shapes strptime takes with shapes close to them that it may refuse. In the
    // second one .5 stands for 500000 microseconds, and 04:04:05 at -02:30 is 06:34:05 UTC.
    const std::vector<std::string> texts = {
        "2024-01-02T04:04:05.000000+0100",    "2024-01-02T04:04:05.5-0230",
        "2024-1-2t4:4:5.123456+01:00",        "2024-01- 2T04:04:05.000000Z",
        "2024-01-02T04:04:05.000000+010030",  "2024-01-02T04:04:05+0100",
        "2024-01-02T04:04:05.000000",         "2024-01-02 04:04:05.000000+0100",
        "2024-02-30T04:04:05.000000+0100",    "2023-02-29T04:04:05.000000+0100",
        "2024-02-29T23:59:59.999999-2359",    "2024-01-02T04:04:60.000000+0100",
        "2024-01-02T04:04:05.0000000+0100",   "2024-01-02T04:04:05.000000+2400",
        "2024-01-02T04:04:05.000000+01:0000", "0000-01-02T04:04:05.000000+0100",
        "2024-01-02T04:04:05.000000z",        "",
    };
    // Python answers with whole microseconds since the epoch, worked out by integer division of
    // time differences, so no rounding blurs the comparison. A text it refuses gives the word
    // epoch.
    const std::vector<std::string> expected = run_python_each(
        "from datetime import datetime, timezone\n"
        "def oracle(d):\n"
        "    try:\n"
        "        t = datetime.strptime(d.decode(), '%Y-%m-%dT%H:%M:%S.%f%z')\n"
        "    except ValueError:\n"
        "        return b'epoch'\n"
        "    delta = t - datetime(1970, 1, 1, tzinfo=timezone.utc)\n"
        "    return str(delta // __import__('datetime').timedelta(microseconds=1)).encode()\n",
        texts);
    std::filesystem::create_directories(file().parent_path());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::optional<DateTime> parsed = parse_stamp(texts[i]);
        EXPECT_EQ(parsed ? std::to_string(epoch_microseconds(*parsed)) : "epoch", expected.at(i))
            << texts[i];
        // The same text goes through the store too. There a stamp that does not parse must not
        // throw: the getter falls back to 0, as it does for a missing key.
        write_file(file(), "[alice]\npost-timestamp = " + texts[i] + "\n");
        EXPECT_EQ(epoch_microseconds(LatestStamps(file()).get_last_post_timestamp("alice")),
                  parsed ? epoch_microseconds(*parsed) : 0)
            << texts[i];
    }
}

// A year before 1000 is written with four digits, or its stamp would not
// read back and every post would count as new again.
TEST_F(LatestStampsTest, AStampOfAnEarlyYearReadsBack) {
    const std::optional<DateTime> early = parse_stamp("0112-01-02T04:04:05.500000+0000");
    // Ends the test here if parsing failed, since the value is dereferenced from now on.
    ASSERT_TRUE(early);
    EXPECT_EQ(format_stamp(*early), "0112-01-02T04:04:05.500000+0000");
    LatestStamps(file()).set_last_post_timestamp("alice", *early);
    EXPECT_EQ(epoch_microseconds(LatestStamps(file()).get_last_post_timestamp("alice")),
              epoch_microseconds(*early));
}

// Files edited by hand read as configparser reads them from a text file, or
// fail as it fails.
TEST_F(LatestStampsTest, ReadsIniAsConfigparserDoes) {
    // Each entry is one file. Among them are lone carriage returns as line ends, values continued
    // on indented lines, a key before any section, a section given twice and a key repeated in
    // another case, which clashes because configparser lower-cases keys.
    const std::vector<std::string> files = {
        "[alice]\nprofile-id = 12\n\n[bob]\n",
        "# note\n[alice]\r\n  Profile-ID:12  \r\n; c\n[a]b]x\nk=v=w\n",
        "[alice]\nprofile-pic = first\n  second\n\n  third\n\n\n[bob]\nk =\n",
        "[alice]\nk = v ; not a comment\n\tk2 = continued\n",
        "[alice]\rk = v\r[]]\rj = 1\r",
        "key = value\n",
        "[alice]\nlonely\n",
        "[alice]\n = v\n",
        "[alice]\nk = 1\n[alice]\n",
        "[alice]\nk = 1\nK = 2\n",
        "[]\nk = 1\n",
        "",
    };
    const std::vector<std::string> expected = run_python_each(
        "import configparser, io\n"
        "def oracle(data):\n"
        "    c = configparser.ConfigParser(interpolation=None)\n"
        "    try:\n"
        "        c.read_file(io.TextIOWrapper(io.BytesIO(data), encoding='utf-8'))\n"
        "    except configparser.Error:\n"
        "        return b'error'\n"
        "    out = io.StringIO()\n"
        "    c.write(out)\n"
        "    return out.getvalue().encode()\n",
        files);
    // Both sides are compared as written out again, which covers sections, key order and joined
    // values in one string. A refusal becomes the word error on both sides, so the wording of the
    // messages is not compared.
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string ours;
        try {
            ours = IniDocument::parse(files[i]).render();
        } catch (const IniParseError&) {
            ours = "error";
        }
        EXPECT_EQ(ours, expected.at(i)) << files[i];
    }
    std::filesystem::create_directories(file().parent_path());
    write_file(file(), "profile-id = 1\n");
    // The constructor reads the file, so a malformed one is reported before any getter runs. The
    // braces are needed: with parentheses this statement would declare a function named file.
    EXPECT_THROW(LatestStamps{file()}, IniParseError);
}

TEST_F(LatestStampsTest, RenameCarriesEveryKeyAndDropsTheOldSection) {
    // The keys are set in a different order from the one expected below. A rename writes them in a
    // fixed order, starting with the id and ending with the story stamp, so the order of setting
    // is lost here.
    LatestStamps stamps(file());
    stamps.set_last_story_timestamp("alice", alice_time());
    stamps.save_profile_id("alice", 12);
    stamps.set_profile_pic("alice", "p.jpg");
    stamps.set_last_post_timestamp("alice", alice_time());
    stamps.set_last_tagged_timestamp("alice", alice_time());
    stamps.set_last_igtv_timestamp("alice", alice_time());
    stamps.set_last_reels_timestamp("alice", alice_time());
    // The new name already has a section with id 99. The rename replaces it, and 12 is what
    // remains.
    stamps.save_profile_id("alice2", 99);
    stamps.set_profile_pic("carol", "c.jpg");

    stamps.rename_profile("alice", "alice2");
    // Renaming a profile without a section is no error and leaves an empty section under the new
    // name.
    stamps.rename_profile("nobody", "dave");
    const std::string stamp = "2024-01-02T04:04:05.000000+0100";
    EXPECT_EQ(read_file(file()),
              "[alice2]\n"
              "profile-id = 12\n"
              "profile-pic = p.jpg\n"
              "post-timestamp = " +
                  stamp + "\ntagged-timestamp = " + stamp + "\nigtv-timestamp = " + stamp +
                  "\nreels-timestamp = " + stamp + "\nstory-timestamp = " + stamp +
                  "\n\n"
                  "[carol]\nprofile-pic = c.jpg\n\n"
                  "[dave]\n\n");
    // A rename onto itself keeps what is there.
    stamps.rename_profile("carol", "carol");
    EXPECT_EQ(LatestStamps(file()).get_profile_pic("carol"), "c.jpg");
}

// Jobs of the window and runs of the command line each hold a store of the
// one default file: none may lose what another wrote since it read the file.
TEST_F(LatestStampsTest, StoresOnOneFileKeepEachOthersChanges) {
    // Both stores are opened before either writes, so each begins without the other's changes. A
    // setter that wrote back only what its store had read would erase alice's stamp when bob's
    // picture is saved.
    LatestStamps first(file());
    LatestStamps second(file());
    first.set_last_post_timestamp("alice", alice_time());
    second.set_profile_pic("bob", "bob.jpg");
    second.rename_profile("bob", "robert");
    const auto alice_stamp = [this] {
        return epoch_microseconds(LatestStamps(file()).get_last_post_timestamp("alice"));
    };
    EXPECT_EQ(alice_stamp(), epoch_microseconds(alice_time()));
    EXPECT_EQ(LatestStamps(file()).get_profile_pic("robert"), "bob.jpg");

    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([this, i] {
            // Each thread has its own store and its own key, so the file is the only thing they
            // share. Eight threads write twenty times each, and a write based on an old copy could
            // drop or turn back another thread's entry.
            LatestStamps own(file());
            for (int round = 0; round < 20; ++round)
                own.save_profile_id("profile" + std::to_string(i), round);
        });
    for (auto& writer : writers)
        writer.join();
    LatestStamps after(file());
    // The last round is 19, so any other number means that a finished write was undone by a later
    // one.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(after.get_profile_id("profile" + std::to_string(i)), 19) << i;
    EXPECT_EQ(alice_stamp(), epoch_microseconds(alice_time()));
}

}  // namespace
}  // namespace fotowellpro
