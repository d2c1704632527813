#include "platform/file_io.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "support/temp_folder.hpp"

using namespace corvane;

TEST(FileIo, ReadsWholeFilesAndTellsMissingFromUnreadable) {
  corvane::testing::TempFolder root;
  const std::string big(100'000, 'x');  // several read chunks
  std::ofstream(root / "big", std::ios::binary) << big;
  std::ofstream(root / "empty", std::ios::binary);
  std::ofstream(root / "plain", std::ios::binary) << "text\n";

  struct Case {
    std::filesystem::path path;
    std::optional<std::size_t> limit;
    std::optional<std::string> text;  // nothing: the file does not exist
    std::string error;                // set: the read fails with this text
  };
  const Case cases[] = {
      {root / "big", std::nullopt, big, ""},
      {root / "big", big.size(), big, ""},
      {root / "big", big.size() - 1, std::nullopt, "larger than 99999 bytes"},
      {root / "empty", 0, "", ""},
      {root / "missing", std::nullopt, std::nullopt, ""},
      {root / "plain" / "below-a-file", std::nullopt, std::nullopt, ""},
      {root.path(), std::nullopt, std::nullopt, "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    const auto read = read_file_if_exists(c.path, c.limit);
    if (!c.error.empty()) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), c.error);
      EXPECT_EQ(read_file(c.path, c.limit).error(), c.error);
      continue;
    }
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, c.text);
    const auto required = read_file(c.path, c.limit);
    if (c.text) {
      ASSERT_TRUE(required) << required.error();
      EXPECT_EQ(*required, *c.text);
    } else {
      ASSERT_FALSE(required);  // a file that has to be there: missing is an error
      EXPECT_FALSE(required.error().empty());
    }
  }

  // Files whose size reads 0 come whole all the same.
  const auto status = read_file("/proc/self/status");
  ASSERT_TRUE(status) << status.error();
  EXPECT_NE(status->find("Pid:"), std::string::npos);
}

TEST(FileIo, WriteAllWritesEveryByteThroughShortWrites) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // A pipe takes 64 KiB at a time: the rest goes in further writes while it is read.
  const std::string bytes(1 << 20, 'w');
  std::string received;
  std::thread reader([&] {
    char chunk[4096];
    for (ssize_t got; (got = ::read(ends[0], chunk, sizeof chunk)) > 0;)
      received.append(chunk, static_cast<std::size_t>(got));
  });
  EXPECT_TRUE(write_all(ends[1], bytes));
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  EXPECT_EQ(received, bytes);

  const auto closed = write_all(-1, "x");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "Bad file descriptor");
}
