#pragma once

// ChannelPriorities: the priority relation between channels as a bit matrix.
//
// Index k >= 1 stands for the channel of id k (ChannelTable), index 0 for
// `default`, the priority of every channel no declaration names and of
// transitions without synchronisation. Entry (a, b) set means that a
// transition on a takes priority over one on b. The matrix has (n+1)x(n+1)
// bits for n channels, row-major in one bit array (bit a*(n+1)+b is entry
// (a, b)), packed 32 to a word.
//
// The compiler sizes the matrix, orders the groups of each declaration,
// completes the unnamed channels from `default` and runs check(), which
// leaves the transitive closure in the matrix for the priority stage.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

class ChannelPriorities {
 public:
  /** Outcome of check(). */
  enum class Check {
    inconsistent,  // some index is above itself after the closure
    partial,       // consistent, but not totally ordered layers
    layered        // consistent, and the indices form totally ordered layers
  };

  /** An empty matrix (dimension 0): the model declares no channel priorities. */
  ChannelPriorities() = default;

  /** (channels+1)^2 zero bits. */
  void reset(std::size_t channels);

  /** n+1 for n channels; 0 while the matrix is empty. */
  std::size_t dimension() const { return dimension_; }
  bool empty() const { return dimension_ == 0; }

  /** Entry (a, b): a takes priority over b. a, b < dimension() (asserted in debug builds). */
  bool test(std::size_t a, std::size_t b) const {
    assert(a < dimension_ && b < dimension_);
    const std::size_t k = a * dimension_ + b;
    return (bits_[k / 32] & (1u << (k % 32))) != 0;
  }

  /** Sets entry (a, b); a, b < dimension() (asserted in debug builds). */
  void set(std::size_t a, std::size_t b) {
    assert(a < dimension_ && b < dimension_);
    const std::size_t k = a * dimension_ + b;
    bits_[k / 32] |= 1u << (k % 32);
  }

  /** The row-major bit array ((dimension()^2 + 31) / 32 words). */
  const std::vector<uint32_t>& words() const { return bits_; }

  /**
   * Sets entry (a, b) for every a in higher and every b in lower. An index
   * outside 0..dimension()-1 raises Bug.
   */
  void order(const std::vector<int>& higher, const std::vector<int>& lower);

  /**
   * Puts every channel that no declaration names where `default` stands:
   * for every mentioned index i >= 1 and every unmentioned d >= 1,
   * entry (i, d) := entry (i, 0) and entry (d, i) := entry (0, i).
   * mentioned[k] tells whether index k was named; indices beyond its size
   * count as unmentioned. Nothing happens without channels.
   */
  void complete(const std::vector<bool>& mentioned);

  /**
   * Closes the relation transitively (the closure stays in the matrix),
   * then checks it.
   *
   * inconsistent: *first and *second receive the pair to report: the first
   * pair of two different indices ordered both ways, scanning rows and then
   * columns in increasing order; an index above itself (reported with
   * itself) only when there is no such pair.
   *
   * layered: levels are assigned by scanning i < j in increasing order and
   * lifting j to level i+1 when it shares i's level and is related to i;
   * the answer is layered when every two indices of different levels are
   * related one way or the other, partial otherwise.
   */
  Check check(std::size_t* first, std::size_t* second);

 private:
  void assign(std::size_t a, std::size_t b, bool value);
  void close();

  std::size_t dimension_ = 0;
  std::vector<uint32_t> bits_;
};
