/*
 * Builds a tree of nodes from a formula, feeds it each sample of a trace in order, and collects
 * the verdicts the root gives after each sample. Every node appends (time, value) verdicts to the
 * list it is handed. It may also report, through known_through, a time up to which its output is
 * final; parents cap a child's latest verdict time by that to form per-child watermarks. Parents
 * keep each child's output as a Buffer of steps sorted by time, maintained by insert, in_force and
 * prune. Times still to be answered sit in sorted deques that enqueue keeps free of duplicates.
 */
#include "plain_eager_rules.hpp"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "time_interval.hpp"

namespace tavrin::reference {

namespace {

using Kind = Formula::Kind;
using Verdicts = std::vector<PlainVerdict>;

// An operand's output as its parent holds it: the value holds from `time` up to, and not
// including, `until`.
struct Held {
  Duration time;
  bool value;
  // Duration::MAX marks a step whose end is not yet known; insert moves that end to the time of
  // the next step appended.
  Duration until = Duration::MAX;
};
using Buffer = std::vector<Held>;

// Binary search, so the buffer must be sorted by time; count_through below also counts a step at
// exactly t.
std::size_t count_before(const Buffer& b, Duration t) {
  return static_cast<std::size_t>(
      std::partition_point(b.begin(), b.end(), [t](const Held& h) { return h.time < t; }) -
      b.begin());
}

std::size_t count_through(const Buffer& b, Duration t) {
  return static_cast<std::size_t>(
      std::partition_point(b.begin(), b.end(), [t](const Held& h) { return h.time <= t; }) -
      b.begin());
}

// With steps at 2 (until 5) and 7, t = 6 finds the step at 2 but falls past its until and gives
// null, while t = 9 gives the step at 7.
const Held* in_force(const Buffer& b, Duration t) {
  const std::size_t i = count_through(b, t);
  if (i == 0 || !(t < b[i - 1].until)) return nullptr;
  return &b[i - 1];
}

// A step at a held time replaces its value; any other is put in its place, linked to its
// neighbours.
void insert(Buffer& b, Held s) {
  if (b.empty() || s.time > b.back().time) {
    if (!b.empty() && b.back().until == Duration::MAX) b.back().until = s.time;
    b.push_back(s);
    return;
  }
  // Here s.time is not after the newest step, so g indexes either a step at s.time, whose value is
  // replaced and whose end is kept, or the first step after s.time.
  const std::size_t g = count_before(b, s.time);
  if (b[g].time == s.time) {
    b[g].value = s.value;
    return;
  }
  // Inserting 4 between a step at 2 (until 6) and one at 6 leaves 2 until 4, then 4 until 6, then
  // 6.
  if (g > 0) b[g - 1].until = earlier(b[g - 1].until, s.time);
  s.until = b[g].time;
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(g), s);
}

// Keeps the step in force at t, everything after it, and everything within `window` of the
// newest step.
void prune(Buffer& b, Duration window, Duration t) {
  if (b.empty()) return;
  const Held* anchor = in_force(b, t);
  const Duration from = anchor ? earlier(t, anchor->time) : t;
  // With the newest step at 10, window 3 and a step at 6 in force at t = 8, keep is 4 and steps
  // before 6 are erased; with nothing in force at 8, keep is 3 and steps before 7 are erased.
  const Duration keep = later(window, saturating_sub(b.back().time, from));
  const Duration cutoff = saturating_sub(b.back().time, keep);
  b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(count_before(b, cutoff)));
}

void enqueue(std::deque<Duration>& queue, Duration t) {
  const auto at = std::lower_bound(queue.begin(), queue.end(), t);
  if (at == queue.end() || *at != t) queue.insert(at, t);
}

// update appends the verdicts a sample lets the node give; known_through, when present, is a time
// up to which the node's output is settled even without a verdict there. lookahead grows by each
// temporal operator's interval end on the way up the tree.
class Node {
 public:
  virtual ~Node() = default;
  virtual void update(const Sample& s, Verdicts& out) = 0;
  virtual std::optional<Duration> known_through() const = 0;

  Duration lookahead;
  std::set<std::string> signals;
};
using NodePtr = std::unique_ptr<Node>;

// True and False answer every sample at its time; Greater and Less answer only samples of their
// own signal, comparing strictly. It keeps a reference to the formula, so the formula must outlive
// the tree.
class Comparison final : public Node {
 public:
  explicit Comparison(const Formula& f) : f_(f) {
    if (f.kind == Kind::Greater || f.kind == Kind::Less) signals.insert(f.signal);
  }

  void update(const Sample& s, Verdicts& out) override {
    switch (f_.kind) {
      case Kind::True:
      case Kind::False:
        out.push_back({s.time, f_.kind == Kind::True});
        return;
      default:
        if (s.signal != f_.signal) return;
        out.push_back(
            {s.time, f_.kind == Kind::Greater ? s.value > f_.threshold : s.value < f_.threshold});
    }
  }
  // A leaf gives no settled time of its own, so parents go only by the times of its verdicts.
  std::optional<Duration> known_through() const override { return std::nullopt; }

 private:
  const Formula& f_;
};

class Negation final : public Node {
 public:
  explicit Negation(NodePtr child) : child_(std::move(child)) {
    lookahead = child_->lookahead;
    signals = child_->signals;
  }

  void update(const Sample& s, Verdicts& out) override {
    // Only the verdicts the child adds in this call are flipped; entries already in out are left
    // as they are.
    const std::size_t from = out.size();
    child_->update(s, out);
    for (std::size_t i = from; i < out.size(); ++i) out[i].verdict = !out[i].verdict;
  }
  std::optional<Duration> known_through() const override { return child_->known_through(); }

 private:
  NodePtr child_;
};

// A child with an empty set of signals reads none and is handed every sample.
void route(Node& child, const Sample& s, Verdicts& out) {
  if (child.signals.empty() || child.signals.contains(s.signal)) child.update(s, out);
}

// Each sample reaches both children through take, which caches their steps and advances per-child
// watermarks. merge walks the caches from last_emitted_, settle records how far output is final
// and which times were answered early, and those early times are filtered from later merges.
class Connective final : public Node {
 public:
  Connective(bool is_and, NodePtr left, NodePtr right)
      : is_and_(is_and), left_(std::move(left)), right_(std::move(right)) {
    lookahead = later(left_->lookahead, right_->lookahead);
    signals = left_->signals;
    signals.insert(right_->signals.begin(), right_->signals.end());
  }

  void update(const Sample& s, Verdicts& out) override {
    take(*left_, s, left_watermark_, left_cache_);
    take(*right_, s, right_watermark_, right_cache_);
    Verdicts merged;
    // merge needs at least one watermark for its upper bound, so nothing is merged before either
    // child has answered.
    if (left_watermark_ || right_watermark_) merge(merged);
    // merge restarts from last_emitted_, so times already given early would otherwise be given
    // again.
    if (!pending_.empty()) {
      std::erase_if(merged, [&](const PlainVerdict& v) {
        return std::find(pending_.begin(), pending_.end(), v.time) != pending_.end();
      });
    }
    // Until both children have a watermark, the cut is zero.
    const Duration settled_both = left_watermark_ && right_watermark_
                                      ? earlier(*left_watermark_, *right_watermark_)
                                      : Duration{};
    const Duration cut = saturating_sub(settled_both, lookahead);
    prune(left_cache_, lookahead, cut);
    prune(right_cache_, lookahead, cut);
    settle(merged);
    out.insert(out.end(), merged.begin(), merged.end());
  }

  // Zero until both children have given a verdict, then the earlier of their watermarks.
  std::optional<Duration> known_through() const override {
    if (!left_watermark_ || !right_watermark_) return Duration{};
    return earlier(*left_watermark_, *right_watermark_);
  }

 private:
  // The watermark is the child's latest verdict time, capped by its known_through: verdicts at 3
  // and 7 with known_through 5 give 5. Steps at or before last_emitted_ are not cached, as those
  // times are final.
  void take(Node& child, const Sample& s, std::optional<Duration>& watermark, Buffer& cache) {
    Verdicts got;
    route(child, s, got);
    if (!got.empty()) {
      watermark = watermark ? later(*watermark, got.back().time) : got.back().time;
    }
    if (const auto k = child.known_through(); k && watermark) {
      watermark = earlier(*watermark, *k);
    }
    for (const PlainVerdict& v : got) {
      if (!last_emitted_ || v.time > *last_emitted_) insert(cache, {v.time, v.verdict});
    }
  }

  std::optional<Duration> low_watermark() const {
    if (!left_watermark_ || !right_watermark_) return std::nullopt;
    return earlier(*left_watermark_, *right_watermark_);
  }

  // Where both sides have a value at a step time, their combination is given. Where only one does,
  // beyond the low watermark, its value is given only if it decides alone, and the first value
  // that does not decide ends the walk. Nothing past the higher watermark is given.
  void merge(Verdicts& out) const {
    const std::optional<Duration> low = low_watermark();
    const Duration high = left_watermark_ && right_watermark_
                              ? later(*left_watermark_, *right_watermark_)
                              : (left_watermark_ ? *left_watermark_ : *right_watermark_);
    // Steps at or before last_emitted_ are skipped, but the one in force there seeds the step
    // pointers.
    std::size_t li = last_emitted_ ? count_through(left_cache_, *last_emitted_) : 0;
    std::size_t ri = last_emitted_ ? count_through(right_cache_, *last_emitted_) : 0;
    const Held* left_step = li > 0 ? &left_cache_[li - 1] : nullptr;
    const Held* right_step = ri > 0 ? &right_cache_[ri - 1] : nullptr;
    while (li < left_cache_.size() || ri < right_cache_.size()) {
      Duration t = Duration::MAX;
      if (li < left_cache_.size()) t = left_cache_[li].time;
      if (ri < right_cache_.size()) t = earlier(t, right_cache_[ri].time);
      if (li < left_cache_.size() && left_cache_[li].time == t) left_step = &left_cache_[li++];
      if (ri < right_cache_.size() && right_cache_[ri].time == t) right_step = &right_cache_[ri++];
      if (t > high) return;
      const auto available = [t](const std::optional<Duration>& watermark,
                                 const Held* step) -> std::optional<bool> {
        // A side has a value at t only if its watermark reaches t and its step still holds there.
        if (!watermark || t > *watermark || !step || !(t < step->until)) return std::nullopt;
        return step->value;
      };
      const std::optional<bool> l = available(left_watermark_, left_step);
      const std::optional<bool> r = available(right_watermark_, right_step);
      if (l && r) {
        out.push_back({t, is_and_ ? *l && *r : *l || *r});
      } else if (l || r) {
        // Both watermarks cover t, so the missing side has no step in force at t; the time is
        // skipped rather than decided from one side.
        if (low && t <= *low) continue;
        const bool value = l ? *l : *r;
        // And with a lone true at 6 while the right watermark is 5 stops here, so every later time
        // waits behind 6.
        if (value == is_and_) return;
        out.push_back({t, value});
      }
    }
  }

  // last_emitted_ becomes the latest merged time at or below the low watermark. Merged times above
  // it go to pending_, and pending times that last_emitted_ has reached are dropped.
  void settle(const Verdicts& merged) {
    const std::optional<Duration> low = low_watermark();
    if (!merged.empty() && low) {
      const auto found = std::find_if(merged.rbegin(), merged.rend(),
                                      [&](const PlainVerdict& v) { return v.time <= *low; });
      if (found != merged.rend()) last_emitted_ = found->time;
    }
    for (const PlainVerdict& v : merged) {
      if (!low || v.time > *low) pending_.push_back(v.time);
    }
    if (last_emitted_) std::erase_if(pending_, [&](Duration t) { return t <= *last_emitted_; });
  }

  bool is_and_;
  NodePtr left_;
  NodePtr right_;
  Buffer left_cache_;
  Buffer right_cache_;
  std::deque<Duration> pending_;
  std::optional<Duration> last_emitted_;
  std::optional<Duration> left_watermark_;
  std::optional<Duration> right_watermark_;
};

// is_max_ selects Eventually, otherwise Globally. schedule queues the times at which a window may
// change value, and cache_ holds child steps with dominated ones popped. pass answers queued times
// in order and stops at the first that is neither complete nor decided.
class Window final : public Node {
 public:
  Window(bool is_max, TimeInterval interval, NodePtr child)
      : is_max_(is_max), interval_(interval), child_(std::move(child)) {
    lookahead = interval_.end + child_->lookahead;
    signals = child_->signals;
  }

  void update(const Sample& s, Verdicts& out) override {
    Verdicts got;
    // The child is handed every sample with no signal filter.
    child_->update(s, got);
    const std::optional<Duration> k = child_->known_through();
    if (!got.empty()) {
      for (const PlainVerdict& v : got) max_seen_ = later(max_seen_, v.time);
      const Duration t0 = got.front().time;
      // Queued times before t0 minus lookahead are answered against the cache as it stood before
      // the new steps; with lookahead 3 and t0 at 10, only times below 7 are considered.
      if (t0 >= lookahead) pass(saturating_sub(t0, lookahead), k ? earlier(t0, *k) : t0, out);
    }
    register_steps(got, k);
    const Duration newest = cache_.empty() ? Duration{} : cache_.back().time;
    pass(std::nullopt, k ? earlier(newest, *k) : newest, out);
    Duration through = earlier(newest, max_seen_);
    if (k) through = earlier(through, *k);
    // With through at 10 and interval [2, 5], cut is 7; the prune point is also no later than the
    // oldest queued time, and zero when the queue is empty.
    const Duration cut = saturating_sub(through, saturating_sub(interval_.end, interval_.start));
    prune(cache_, lookahead, queue_.empty() ? Duration{} : earlier(cut, queue_.front()));
  }

  std::optional<Duration> known_through() const override {
    const Duration own = last_emitted_.value_or(Duration{});
    const std::optional<Duration> k = child_->known_through();
    if (!k) return own;
    // With last emitted 8, child known through 10 and interval end 4, the result is 6.
    return earlier(own, saturating_sub(*k, interval_.end));
  }

 private:
  bool combine(bool a, bool b) const { return is_max_ ? a || b : a && b; }
  // Eventually treats an older false or a newer true as dominated; Globally treats an older true
  // or a newer false so.
  bool dominates(const Held& newer, const Held& older) const {
    return is_max_ ? !older.value || newer.value : older.value || !newer.value;
  }

  // first_time_ must be set before the call. With interval [1, 3], t = 5 queues 5, 4 and 2,
  // leaving out shifted times below zero, below first_time_, or at or before bound.
  void schedule(Duration t, std::optional<Duration> bound) {
    enqueue(queue_, t);
    for (const Duration shift : {interval_.start, interval_.end}) {
      if (t < shift) continue;
      const Duration c = saturating_sub(t, shift);
      if (c >= *first_time_ && (!bound || c > *bound)) enqueue(queue_, c);
    }
  }

  void register_steps(const Verdicts& got, std::optional<Duration> k) {
    for (const PlainVerdict& v : got) {
      const Held s{v.time, v.verdict};
      if (cache_.empty() || s.time > cache_.back().time) {
        if (!first_time_) first_time_ = s.time;
        schedule(s.time, last_emitted_);
        if (!queue_.empty()) {
          // The newest step is popped only while the oldest queued window, ending at front + end,
          // still reaches the new step, and while that step lies before the child's known_through.
          while (!cache_.empty() && dominates(s, cache_.back()) &&
                 !(queue_.front() + interval_.end < s.time) && !(k && cache_.back().time >= *k)) {
            cache_.pop_back();
          }
        }
        if (!cache_.empty()) {
          Held& b = cache_.back();
          // A surviving step that the new one dominates makes windows starting up to its time fold
          // every step.
          if (dominates(s, b))
            rescan_until_ = rescan_until_ ? later(*rescan_until_, b.time) : b.time;
          if (b.until == Duration::MAX) b.until = s.time;
        }
        cache_.push_back(s);
      } else {
        const Held* at = in_force(cache_, s.time);
        // A new time among held steps is scheduled with no bound, so start times at or before
        // last_emitted_ can be queued again; a replaced value only widens the rescan range.
        if (!at || at->time != s.time) {
          if (!first_time_) first_time_ = s.time;
          schedule(s.time, std::nullopt);
        }
        rescan_until_ = rescan_until_ ? later(*rescan_until_, s.time) : s.time;
        insert(cache_, s);
      }
    }
  }

  // Combines the step in force at lo, counted only if lo is within horizon, with the steps inside
  // [lo, hi]. Outside the rescan range only the first inside step is read. The result is absent
  // when neither part exists.
  std::optional<bool> window_value(Duration lo, Duration hi, Duration horizon) const {
    const std::size_t first = count_before(cache_, lo);
    std::optional<bool> initial;
    if (lo <= horizon) {
      if (first < cache_.size() && cache_[first].time == lo) {
        initial = cache_[first].value;
      } else if (first > 0 && lo < cache_[first - 1].until) {
        initial = cache_[first - 1].value;
      }
    }
    const bool fold_all = rescan_until_ && lo <= *rescan_until_;
    std::optional<bool> inside;
    for (std::size_t i = first; i < cache_.size() && cache_[i].time <= hi; ++i) {
      inside = inside ? combine(*inside, cache_[i].value) : cache_[i].value;
      if (!fold_all) break;
    }
    if (initial && inside) return combine(*initial, *inside);
    return initial ? initial : inside;
  }

  void pass(std::optional<Duration> stop_before, Duration horizon, Verdicts& out) {
    std::size_t count = 0;
    for (const Duration tau : queue_) {
      if (stop_before && tau >= *stop_before) break;
      const Duration hi = tau + interval_.end;
      const bool complete = hi <= horizon;
      std::optional<bool> value = window_value(tau + interval_.start, hi, horizon);
      if (!value) {
        if (!complete) break;
        // A complete window with no steps gives false for Eventually and true for Globally.
        value = !is_max_;
      } else if (!complete && *value != is_max_) {
        break;
      }
      out.push_back({tau, *value});
      ++count;
    }
    if (count == 0) return;
    // last_emitted_ bounds later scheduling and known_through.
    last_emitted_ = queue_[count - 1];
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
  }

  bool is_max_;
  TimeInterval interval_;
  NodePtr child_;
  Buffer cache_;
  std::deque<Duration> queue_;
  Duration max_seen_;
  std::optional<Duration> first_time_;
  std::optional<Duration> last_emitted_;
  std::optional<Duration> rescan_until_;
};

// Watermarks rise with each child's latest verdict and are capped by known_through. Each fresh
// step time is queued along with its shifts back by zero, start and end. Queued times are answered
// in order by value_at once the left watermark covers them.
class UntilNode final : public Node {
 public:
  UntilNode(TimeInterval interval, NodePtr left, NodePtr right)
      : interval_(interval), left_(std::move(left)), right_(std::move(right)) {
    lookahead = interval_.end + later(left_->lookahead, right_->lookahead);
    signals = left_->signals;
    signals.insert(right_->signals.begin(), right_->signals.end());
  }

  void update(const Sample& s, Verdicts& out) override {
    Verdicts from_left;
    Verdicts from_right;
    route(*left_, s, from_left);
    route(*right_, s, from_right);
    if (!from_left.empty()) left_watermark_ = later(left_watermark_, from_left.back().time);
    if (!from_right.empty()) right_watermark_ = later(right_watermark_, from_right.back().time);
    if (const auto k = left_->known_through()) left_watermark_ = earlier(left_watermark_, *k);
    if (const auto k = right_->known_through()) right_watermark_ = earlier(right_watermark_, *k);
    const Duration w = earlier(left_watermark_, right_watermark_);
    std::vector<Duration> fresh;
    std::set<Duration> late;
    const auto take = [&](Buffer& cache, const Verdicts& got) {
      for (const PlainVerdict& v : got) {
        fresh.push_back(v.time);
        // A verdict earlier than the cache's newest step counts as late.
        if (!cache.empty() && cache.back().time > v.time) late.insert(v.time);
        insert(cache, {v.time, v.verdict});
      }
    };
    take(right_cache_, from_right);
    take(left_cache_, from_left);
    std::sort(fresh.begin(), fresh.end());
    fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
    for (const Duration g : fresh) {
      if (!first_time_) first_time_ = g;
      for (const Duration shift : {Duration{}, interval_.start, interval_.end}) {
        if (g < shift) continue;
        const Duration c = saturating_sub(g, shift);
        if (c < *first_time_) continue;
        // With end 4, w at 9 and a late step at 8, the shift by zero gives c = 8, and 8 + 4 = 12
        // passes 9, so 8 is queued again even if already emitted.
        if (!last_emitted_ || c > *last_emitted_ || (late.contains(g) && c + interval_.end > w)) {
          enqueue(queue_, c);
        }
      }
    }
    // value_at reads the left step at tau, so nothing is answered until both caches hold a step.
    if (left_cache_.empty() || right_cache_.empty()) return;
    std::size_t count = 0;
    for (const Duration tau : queue_) {
      if (tau > left_watermark_ || !in_force(left_cache_, tau)) break;
      const std::optional<bool> value = value_at(tau, s.time, w);
      if (!value) break;
      out.push_back({tau, *value});
      ++count;
    }
    if (count > 0) last_emitted_ = queue_[count - 1];
    // The queue's head still includes the times answered in this call, which are erased only after
    // pruning.
    Duration cut = last_emitted_.value_or(Duration{});
    if (!queue_.empty()) cut = earlier(cut, queue_.front());
    prune(left_cache_, lookahead, cut);
    prune(right_cache_, lookahead, cut);
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
  }

  std::optional<Duration> known_through() const override {
    // The last emitted time, capped by the earlier child known_through minus the interval end when
    // either child has one.
    const Duration own = last_emitted_.value_or(Duration{});
    const std::optional<Duration> l = left_->known_through();
    const std::optional<Duration> r = right_->known_through();
    if (!l && !r) return own;
    const Duration m = l && r ? earlier(*l, *r) : (l ? *l : *r);
    return earlier(own, saturating_sub(m, interval_.end));
  }

 private:
  // Absent while the time stays pending.
  std::optional<bool> value_at(Duration tau, Duration now, Duration w) const {
    // Walks lo and every step time in (lo, min(hi, now)], folding left steps from tau into
    // running, with bottom the first time the left is false. With tau 0 and interval [2, 2], a
    // left false at 1 gives bottom 1 before lo, so once tau is within w the answer is false.
    const Duration lo = tau + interval_.start;
    const Duration hi = tau + interval_.end;
    const Duration upper = earlier(hi, now);
    std::vector<Duration> points;
    if (lo <= upper) points.push_back(lo);
    for (const Buffer* cache : {&left_cache_, &right_cache_}) {
      for (const Held& h : *cache) {
        if (h.time > lo && h.time <= upper) points.push_back(h.time);
      }
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.empty()) return std::nullopt;
    bool running = in_force(left_cache_, tau)->value;
    std::optional<Duration> bottom;
    if (!running) bottom = tau;
    std::size_t next_left = count_through(left_cache_, tau);
    std::optional<bool> so_far;
    for (const Duration p : points) {
      for (; next_left < left_cache_.size() && left_cache_[next_left].time <= p; ++next_left) {
        running = running && left_cache_[next_left].value;
        if (!running && !bottom) bottom = left_cache_[next_left].time;
      }
      const bool left_value = p <= left_watermark_ && running;
      const Held* r = p <= right_watermark_ ? in_force(right_cache_, p) : nullptr;
      const bool candidate = left_value && r && r->value;
      // Once the left has failed before the window, or both watermarks have passed the failure, no
      // later point can help, so the or gathered so far is the answer.
      if (bottom && tau <= w &&
          (*bottom < lo || (*bottom <= right_watermark_ && *bottom <= left_watermark_))) {
        return so_far.value_or(false);
      }
      so_far = so_far.value_or(false) || candidate;
    }
    // With hi covered by both watermarks the result is final; before then only a true already
    // found is given.
    if (hi <= left_watermark_ && hi <= right_watermark_) return *so_far;
    if (*so_far) return true;
    return std::nullopt;
  }

  TimeInterval interval_;
  NodePtr left_;
  NodePtr right_;
  Buffer left_cache_;
  Buffer right_cache_;
  std::deque<Duration> queue_;
  Duration left_watermark_;
  Duration right_watermark_;
  std::optional<Duration> first_time_;
  std::optional<Duration> last_emitted_;
};

// Builds the children first; every kind not listed becomes a Comparison holding a reference into
// f.
NodePtr build(const Formula& f) {
  const auto operand = [&](std::size_t i) { return build(f.operands[i]); };
  switch (f.kind) {
    case Kind::Not:
      return std::make_unique<Negation>(operand(0));
    case Kind::And:
    case Kind::Or:
      return std::make_unique<Connective>(f.kind == Kind::And, operand(0), operand(1));
    case Kind::Eventually:
    case Kind::Globally:
      return std::make_unique<Window>(f.kind == Kind::Eventually, f.interval, operand(0));
    case Kind::Until:
      return std::make_unique<UntilNode>(f.interval, operand(0), operand(1));
    default:
      return std::make_unique<Comparison>(f);
  }
}

}  // namespace

std::vector<std::vector<PlainVerdict>> plain_eager_verdicts(const Case& c) {
  const NodePtr root = build(c.formula);
  std::vector<Verdicts> out(c.trace.size());
  // The root gets every sample unfiltered, and out[k] holds only what sample k lets it give.
  for (std::size_t k = 0; k < c.trace.size(); ++k) root->update(c.trace[k], out[k]);
  return out;
}

}  // namespace tavrin::reference
