#pragma once
// The delay stages of the liveness search: they let time pass on a new
// successor only as long as the property the searched path must keep holds,
// so every state on the path lies wholly inside the property.
//
// ConvexDelayFilter serves a property whose satisfying valuations form one
// zone for any discrete part (Expression::convex): restricting the delayed
// zone to the property is then enough, since a delay between two points of
// a convex set never leaves it. RestrictedDelayFilter serves every other
// property: within each zone of the delayed federation it keeps only the
// points that are reached without passing a point where the property fails
// (for x < 2 || x > 4 from x = 0 it keeps 0 <= x < 2, not x > 4).
//
// Both follow the successor conventions (storage/Successor.h): the item owns
// its state; a dropped successor has its state given back to its system's
// pool and the answer is false; otherwise the successor goes on and the next
// stage's answer is the answer. The zone is changed in place. Time does not
// pass in an urgent state (an urgent or committed location, or an enabled
// urgent synchronisation), and the invariants of the current locations cut
// the zone last.
//
// Failures: an evaluation failure of the property or of the model's
// expressions, and a clock rate other than 0 or 1, give the state back
// before they pass; a failure of the next stage passes as it is (the state
// is the next stage's by then). A put before the property is set raises Bug
// after giving the state back.

#include "base/Object.h"
#include "pipeline/stage.h"
#include "runtime/Expression.h"
#include "storage/Successor.h"

/** Delay restricted to a convex property. */
class ConvexDelayFilter : public pipeline::AbstractFilter<Successor, Successor> {
 public:
  /** verifier:EXPRESSION: the property (counted; replaces the previous one). Every other key is ignored. */
  void set(const char* key, void* value) override;

  /**
   * Restricts the zone to the property (none of it: dropped); unless the
   * state is urgent, lets time pass and restricts again; then applies the
   * invariants (violated: dropped). A null item is not forwarded (true).
   */
  bool put(Successor* successor) override;

 private:
  ExpressionRef property;
};

/** Delay through a property of any shape, never across a point where it fails. */
class RestrictedDelayFilter : public pipeline::AbstractFilter<Successor, Successor> {
 public:
  /**
   * verifier:EXPRESSION: the property (counted) and its negation, made here
   * once. Every other key is ignored.
   */
  void set(const char* key, void* value) override;

  /**
   * Restricts the zone to the property (none of it: dropped). Unless the
   * state is urgent, lets time pass (honouring the locations' clock rates)
   * and then, zone by zone of the delayed federation, keeps the part where
   * the property holds minus the future of the part where it fails; nothing
   * kept: dropped. Then applies the invariants (violated: dropped). A null
   * item is not forwarded (true).
   */
  bool put(Successor* successor) override;

 private:
  ExpressionRef property;
  ExpressionRef negation;
};
