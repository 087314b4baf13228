#pragma once
// The walk over the compiled model's elements: ModelElement is implemented by
// the system, its processes, their locations and their edges; ModelVisitor is
// implemented by the analyses that derive data from the compiled model without
// changing its structure (the extrapolation data, the extrapolation stages).
//
// The walk is post-order, children before parents: the system gives the
// visitor to each process in process order, then calls visitSystem; a process
// gives it to each of its locations in location order, then to each of its
// edges in edge order, then calls visitProcess; a location calls
// visitLocation, an edge visitEdge. Visitors keep their results in their own
// members. Neither class is counted.

class System;
class Process;
class Location;
class Edge;
class ModelVisitor;

class ModelElement {
 public:
  virtual ~ModelElement() = default;
  // Gives the element (and, first, its children) to the visitor.
  virtual void accept(ModelVisitor& visitor) = 0;
};

// Every operation does nothing unless overridden.
class ModelVisitor {
 public:
  virtual ~ModelVisitor() = default;
  virtual void visitSystem(System&) {}
  virtual void visitProcess(Process&) {}
  virtual void visitLocation(Location&) {}
  virtual void visitEdge(Edge&) {}
};
