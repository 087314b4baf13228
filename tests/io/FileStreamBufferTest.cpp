/*
 * Checks that text written through a C++ stream over a C FILE* reaches the file when the buffer is
 * destroyed.
 */
#include "io/FileStreamBuffer.h"

#include "TempFile.h"
#include "io/print.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

using io_test::TempFile;

TEST(FileStreamBufferTest, FlushesButNeverClosesTheFile) {
  TempFile temp;
  ASSERT_NE(temp.file, nullptr);
  {
    // The inner scope ends the stream first, then the buffer it points to, before the contents are
    // read.
    io::FileStreamBuffer buffer(temp.file);
    std::ostream out(&buffer);
    out << "zone " << 42;
  }
  EXPECT_EQ(temp.contents(), "zone 42") << "destruction must flush";
  EXPECT_NE(std::fputs(" more", temp.file), EOF) << "the file must stay open";
  io::printMemorySize(temp.file, 1536);
  EXPECT_EQ(temp.contents(), "zone 42 more1.5kB");
}
