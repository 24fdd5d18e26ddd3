#pragma once
// Simplifying a path as it streams past: a vertex is dropped when the line
// between the vertices kept around it passes within the tolerance of it, so
// that a week of one-second fixes draws as a few thousand vertices with
// the same shape. Memory stays the same however long the path is.

#include <memory>

namespace gridpin {

/// Decides vertex by vertex which to keep. Every vertex it drops lies
/// within the tolerance of the segment between the kept vertices before
/// and after it (not just of the line through them, so a turning point
/// stays), measured in the plane touching the ellipsoid at the segment's
/// start. The method (a wedge of the directions that keep every vertex
/// since the last kept one in reach) needs no vertex but the last kept and
/// the one before the newest.
///
/// A run's first vertex and its last always stay: the caller writes the
/// first when it offers it and the last when the run ends. A segment is at
/// most 20 km long, where that plane still measures to a few centimetres.
class Simplifier {
 public:
  /// `tolerance` in metres, more than 0.
  explicit Simplifier(double tolerance);
  ~Simplifier();
  Simplifier(Simplifier&&) noexcept;
  Simplifier& operator=(Simplifier&&) noexcept;

  /// Offers the run's next vertex, in signed decimal degrees. True when the
  /// vertex offered just before it stays and is to be written now. The
  /// run's first and last vertex are never reported so: the first always
  /// stays and is written when it is offered, the last when the run ends.
  /// So a caller writes the first vertex, then the vertex before each
  /// offer that gives true, then the last.
  bool offer(double lat, double lon);

  /// The next vertex offered starts a new run.
  void restart();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace gridpin
