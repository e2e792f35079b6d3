/*
 * Checks the activity log through the file it leaves behind. Each test opens a log on its own
 * scratch file, writes entries and reads the bytes back through a separate stream. An entry gets
 * one time stamp, its line ends become CR LF and an empty line follows it. Entries are held in
 * memory until a flush, a close or a full buffer, so what a test can see depends on when it reads.
 */
#include "activity_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quillan {
namespace {

namespace fs = std::filesystem;

class ActivityLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name is part of the path, so tests of this suite that run at the same time do not
    // share a file.
    path_ = fs::temp_directory_path() /
            (std::string("quillan-log-") + info->name() + ".log");
    // The log appends, so a file left by an aborted run would spoil the exact comparisons.
    fs::remove(path_);
  }
  void TearDown() override { fs::remove(path_); }

  // Returns only what has reached the file, not what the log still holds. Binary mode keeps the CR
  // characters visible.
  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path path_;
};

// A stamp with its trailing blank has 10 + 1 + 8 + 1 = 20 characters, the number that the thread
// test cuts from each line.
const std::regex kStamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )");

TEST_F(ActivityLogTest, StartsWithTheStartLineAndWritesStampedEntries) {
  ActivityLog log;
  ASSERT_TRUE(log.Open(path_.string().c_str()));
  log.WriteLogLine(kRefreshMarker);
  log.Close();
  const std::string text = Contents();
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} Ver 1\.0\.7 Start\r\n)"
                       R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} -{18} Refresh, restart to find -{18}\r\n\r\n)")))
      << text;
}

TEST_F(ActivityLogTest, AppendsToWhatEarlierRunsLeft) {
  {
    std::ofstream earlier(path_, std::ios::binary);
    earlier << "earlier run\r\n";
  }
  ActivityLog log;
  ASSERT_TRUE(log.Open(path_.string().c_str()));
  log.Close();
  ASSERT_TRUE(log.Open(path_.string().c_str()));
  log.Close();
  const std::string text = Contents();
  EXPECT_EQ(0u, text.find("earlier run\r\n"));
  // One line from the earlier run and one start line for each of the two opens; a start line has
  // no empty line behind it.
  EXPECT_EQ(3, std::count(text.begin(), text.end(), '\n'));
  std::size_t starts = 0;
  for (std::size_t at = text.find("Ver 1.0.7 Start\r\n"); at != std::string::npos;
       at = text.find("Ver 1.0.7 Start\r\n", at + 1))
    ++starts;
  EXPECT_EQ(2u, starts);
}

// Entries reach the file in large writes: when the held bytes fill, at a
// flush and at the close; none is lost or cut on the way.
TEST_F(ActivityLogTest, HoldsEntriesUntilFlushedFullOrClosed) {
  ActivityLog log;
  ASSERT_TRUE(log.Open(path_.string().c_str()));
  // Read without any flush: the start line has to be in the file as soon as the log is open.
  const std::string startLine = Contents();
  EXPECT_TRUE(std::regex_match(startLine, std::regex(R"(.* Ver 1\.0\.7 Start\r\n)"))) << startLine;

  log.WriteLogLine("held\n");
  EXPECT_EQ(Contents(), startLine);
  log.Flush();
  EXPECT_NE(Contents().find("held\r\n\r\n"), std::string::npos);

  const std::string text = std::string(100, 'x') + "\n";  // 124 bytes in the file
  // Each entry takes 124 bytes but is counted as 100, so the total is about 1.24 times what the
  // log holds. That forces at least one write before the close and leaves a rest for it.
  const std::size_t entries = kHeldLogBytes / 100;  // more than the log holds
  for (std::size_t i = 0; i < entries; ++i) log.WriteLogLine(text.c_str());
  const std::size_t beforeClose = Contents().size();
  EXPECT_GE(beforeClose, kHeldLogBytes) << "written when full";
  log.Close();
  const std::string all = Contents();
  std::size_t found = 0;
  for (std::size_t at = all.find(text.substr(0, 100) + "\r\n\r\n"); at != std::string::npos;
       at = all.find(text.substr(0, 100) + "\r\n\r\n", at + 1))
    ++found;
  EXPECT_EQ(found, entries);
  // The file has to grow at the close, which shows that the last entries were still held until
  // then.
  EXPECT_GT(all.size(), beforeClose);
}

// Covers both closed states, before the first open and after a close. Entries written then are
// dropped, not kept for a later open.
TEST_F(ActivityLogTest, WritesNothingWhileClosed) {
  ActivityLog log;
  log.WriteLogLine("before\n");
  EXPECT_FALSE(fs::exists(path_));
  ASSERT_TRUE(log.Open(path_.string().c_str()));
  log.Close();
  log.WriteLogLine("after\n");
  const std::string text = Contents();
  EXPECT_EQ(std::string::npos, text.find("before"));
  EXPECT_EQ(std::string::npos, text.find("after"));
  EXPECT_FALSE(log.IsOpen());
}

TEST_F(ActivityLogTest, AFileThatCannotBeOpenedLeavesTheLogClosed) {
  ActivityLog log;
  // The directory does not exist, and the open is expected to fail rather than create it.
  const fs::path inMissingDir = path_.parent_path() / "quillan-no-such-dir" / "x.log";
  EXPECT_FALSE(log.Open(inMissingDir.string().c_str()));
  EXPECT_FALSE(log.IsOpen());
  log.WriteLogLine("ignored\n");  // must not crash
}

// Two threads writing at once: every line reaches the file whole.
TEST_F(ActivityLogTest, LinesOfTwoThreadsNeverMix) {
  ActivityLog log;
  ASSERT_TRUE(log.Open(path_.string().c_str()));
  const int perThread = 2000;
  auto writer = [&](const char* text) {
    for (int i = 0; i < perThread; ++i) log.WriteLogLine(text);
  };
  // An entry of two lines: only the first gets a stamp, so another thread's text between the two
  // would be noticed.
  const std::string a = "ID:1,TotalPacket:1,Protocol:ARP\nSrc:" + std::string(60, 'a') + "\n";
  const std::string b = std::string(40, '-') + " Refresh, restart to find " + std::string(40, '-') + "\n";
  std::thread t1(writer, a.c_str());
  std::thread t2(writer, b.c_str());
  // Both writers have to finish before the close, since entries written to a closed log are lost
  // and the counts would fall short.
  t1.join();
  t2.join();
  log.Close();

  std::istringstream lines(Contents());
  std::string line;
  std::getline(lines, line);  // start line
  int entriesA = 0, entriesB = 0;
  // Reading by line removes the LF but leaves the CR, hence the CR at the end of the expected
  // texts.
  const std::string firstA = "ID:1,TotalPacket:1,Protocol:ARP\r";
  const std::string secondA = "Src:" + std::string(60, 'a') + "\r";
  const std::string onlyB = b.substr(0, b.size() - 1) + "\r";
  while (std::getline(lines, line)) {
    ASSERT_TRUE(std::regex_search(line, kStamp)) << line;
    const std::string body = line.substr(20);
    if (body == firstA) {
      // The second line has to follow at once; anything else here means that the entry was split.
      ASSERT_TRUE(std::getline(lines, line));
      ASSERT_EQ(secondA, line);
      ++entriesA;
    } else {
      ASSERT_EQ(onlyB, body);
      ++entriesB;
    }
    ASSERT_TRUE(std::getline(lines, line));
    ASSERT_EQ("\r", line);  // the empty line behind every entry
  }
  EXPECT_EQ(perThread, entriesA);
  EXPECT_EQ(perThread, entriesB);
}

}  // namespace
}  // namespace quillan
