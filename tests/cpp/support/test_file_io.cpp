/*
 * Checks how reading and writing files report failures as messages. The cases are a missing path,
 * bytes that fail UTF-8 validation, and a path holding a NUL byte, which read_file, write_file and
 * LineReader::open each refuse.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/file_io.hpp"
#include "support/line_reader.hpp"

using namespace zorq;
using namespace zorq::text;

TEST(Text, FilesAndOsErrors) {
    auto missing = read_file("/nonexistent/zorq/file");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
    std::string path = ::testing::TempDir() + "zorq_text_utf8";
    ASSERT_TRUE(write_file(path, "\xff\xfe"));
    EXPECT_EQ(read_file(path).error().message(), "stream did not contain valid UTF-8");
    ASSERT_TRUE(write_file(path, "Å ok"));
    EXPECT_EQ(*read_file(path), "Å ok");
    // A NUL byte would cut the path short and name the file just written.
    const std::string cut = path + std::string("\0.other", 7);
    EXPECT_EQ(read_file(cut).error().message(), "file name contained an unexpected NUL byte");
    EXPECT_EQ(write_file(cut, "x").error().message(), "file name contained an unexpected NUL byte");
    EXPECT_EQ(LineReader::open(cut).error().message(), "file name contained an unexpected NUL byte");
    // Reading the plain path again shows that the refused calls left the earlier content in place.
    EXPECT_EQ(*read_file(path), "Å ok");
}
