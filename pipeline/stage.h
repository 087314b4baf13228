#pragma once
// The interfaces every stage of an exploration or simulation engine
// implements. A pipeline is driven in a fixed order: construct, connect
// each producer to its successor, give every shared setting with set(),
// prepare() every stage, put() the start item into the first stage,
// finish() every stage, and finally delete the stages. Deleting a stage
// never deletes its successor.
//
// Items are passed by pointer and stay owned by the caller for the duration
// of put(): a stage may modify the item in place, copy it or forward the
// same pointer, but keeps no pointer to it after returning.

namespace pipeline {
/** Root of every stage. */
class Connectable {
 public:
  Connectable() = default;
  Connectable(const Connectable&) = delete;
  Connectable& operator=(const Connectable&) = delete;
  virtual ~Connectable() = default;

  /** Called once after all connections and settings, before the first item. */
  virtual void prepare() {}

  /** Called once after the run: drop per-run data, withdraw registrations. */
  virtual void finish() {}

  /**
   * Gives one setting. `key` is one of the global key constants of
   * pipeline/keys.h and is compared by pointer identity, never by text;
   * `value` points to the datum whose type the key fixes (data may live
   * only during the call, so a stage copies what it keeps). Unknown keys
   * are ignored.
   */
  virtual void set(const char* key, void* value) {
    (void)key;
    (void)value;
  }
};

/** A stage that accepts items of type T. */
template <class T>
class Sink : public virtual Connectable {
 public:
  /**
   * Hands one item to the stage. True: accepted, the producer may go
   * on; false: refused (the meaning of a refusal is the caller's). A
   * forwarding stage answers what its output answered. Some sinks take
   * a null item as a reset of what they hold.
   */
  virtual bool put(T* item) = 0;
};

/** A stage from which items of type T can be pulled. */
template <class T>
class Source : public virtual Connectable {
 public:
  /** Hands out the next available item in `out`; false when there is none. */
  virtual bool next(T& out) = 0;
};

/** The producing side of a stage (not itself a Connectable). */
template <class T>
class Generator {
 public:
  Generator() = default;
  Generator(const Generator&) = delete;
  Generator& operator=(const Generator&) = delete;
  virtual ~Generator() = default;

  /** Makes `next` the stage that receives this stage's output (not owned). */
  virtual void connect(Sink<T>* next) = 0;
};

/** A stage consuming A and producing B. */
template <class A, class B>
class Filter : public Sink<A>, public Generator<B> {};

/**
 * The usual base of concrete filters: keeps one successor in `output`.
 * Calling put() before connect() is the builder's misuse and not guarded.
 */
template <class A, class B>
class AbstractFilter : public Filter<A, B> {
 public:
  /** Replaces the successor (a second call replaces the first). */
  void connect(Sink<B>* next) override { output = next; }

 protected:
  Sink<B>* output = nullptr;
};
}  // namespace pipeline
