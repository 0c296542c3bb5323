#include "tools/report/judge/mixture_fit.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <utility>

namespace halfcell::report {
namespace {

// The free parameters, in this order: the active population's share, mean and standard
// deviation, the passive one's mean and standard deviation (its share is the rest).
constexpr std::size_t kFree = 5;
using Vector = std::array<double, kFree>;
using Matrix = std::array<Vector, kFree>;

// A pass with the log-likelihood's gradient and Hessian in the free parameters as well.
struct Curved {
  Pass pass;
  Vector gradient{};
  Matrix hessian{};
};

// The likelier population's weight is exp(0), exactly 1, the other's exp(-gap): one exponential
// and one logarithm a value. Past a gap of 40 the other's weight is below half a unit in the
// last place of 1 and changes neither sum, so neither is taken.
constexpr double kNegligibleGap = 40;

// The sums over the values that the gradient and the Hessian are made of: the scores z of
// each population weighted by its responsibility, and the outer products of the difference of
// the two populations' scores d weighted by r (1 - r).
struct CurvatureSums {
  double rza = 0, rzza = 0, rzp = 0, rzzp = 0, q = 0;
  Vector qd{};
  Matrix qdd{};
};

// Each value's part of the Hessian is its populations' own curvature weighted by the
// responsibilities, and r (1 - r) times the outer product of the difference of their scores.
void Assemble(const Mixture& m, const CurvatureSums& t, Curved& c) {
  const Pass& s = c.pass;
  const double wa = m.active.share, wp = m.passive.share, d0 = 1 / wa + 1 / wp;
  const double sa = m.active.std_dev, sp = m.passive.std_dev;
  c.gradient = {s.na / wa - s.np / wp, t.rza / sa, (t.rzza - s.na) / sa, t.rzp / sp,
                (t.rzzp - s.np) / sp};
  Matrix& h = c.hessian;
  h[0][0] = -s.na / (wa * wa) - s.np / (wp * wp) + t.q * d0 * d0;
  for (std::size_t j = 1; j < kFree; ++j) {
    h[j][0] = d0 * t.qd[j];
    for (std::size_t k = 1; k <= j; ++k) h[j][k] = t.qdd[j][k];
  }
  h[1][1] -= s.na / (sa * sa);
  h[2][1] -= 2 * t.rza / (sa * sa);
  h[2][2] += (s.na - 3 * t.rzza) / (sa * sa);
  h[3][3] -= s.np / (sp * sp);
  h[4][3] -= 2 * t.rzp / (sp * sp);
  h[4][4] += (s.np - 3 * t.rzzp) / (sp * sp);
}

// One pass, its curvature only where asked for (Newton's step needs it, the plain step not).
template <bool kCurvature>
Curved PassWith(const Weighted& w, const Mixture& m) {
  const double ca = LogDensityOf(m.active).constant, cp = LogDensityOf(m.passive).constant;
  const double ma = m.active.mean, ia = 1 / m.active.std_dev;
  const double mp = m.passive.mean, ip = 1 / m.passive.std_dev;
  Curved c;
  Pass& s = c.pass;
  CurvatureSums t;
  for (std::size_t i = 0; i < w.value.size(); ++i) {
    const double x = w.value[i], n = w.count[i];
    const double za = (x - ma) * ia, zp = (x - mp) * ip;
    const double la = ca - 0.5 * za * za, lp = cp - 0.5 * zp * zp;
    const double gap = std::abs(la - lp);
    const double other = gap < kNegligibleGap ? std::exp(-gap) : 0;
    const double likelier = 1 / (1 + other);
    const double r = la >= lp ? likelier : likelier * other;
    const double ra = n * r, rp = n - ra;
    s.log_likelihood += n * (std::max(la, lp) + (gap < kNegligibleGap ? std::log1p(other) : 0));
    s.na += ra;
    s.sa += ra * x;
    s.np += rp;
    s.sp += rp * x;
    s.saa += ra * x * x;
    s.spp += rp * x * x;
    if constexpr (kCurvature) {
      t.rza += ra * za;
      t.rzza += ra * za * za;
      t.rzp += rp * zp;
      t.rzzp += rp * zp * zp;
      // A value that one population claims whole adds nothing to the outer products.
      const double weight = ra * (1 - r);
      if (weight == 0) continue;
      const Vector d = {0, za * ia, (za * za - 1) * ia, -zp * ip, -(zp * zp - 1) * ip};
      t.q += weight;
      for (std::size_t j = 1; j < kFree; ++j) {
        t.qd[j] += weight * d[j];
        for (std::size_t k = 1; k <= j; ++k) t.qdd[j][k] += weight * d[j] * d[k];
      }
    }
  }
  if constexpr (kCurvature) Assemble(m, t, c);
  return c;
}

// Solves a x = b by Cholesky's factors for a symmetric positive definite a given by its lower
// triangle; absent where a is not positive definite, so that no step is taken uphill of a
// saddle or a valley.
std::optional<Vector> Solve(Matrix a, Vector b) {
  for (std::size_t j = 0; j < kFree; ++j) {
    double d = a[j][j];
    for (std::size_t k = 0; k < j; ++k) d -= a[j][k] * a[j][k];
    if (!(d > 1e-12 * a[j][j])) return std::nullopt;
    a[j][j] = std::sqrt(d);
    for (std::size_t i = j + 1; i < kFree; ++i) {
      double e = a[i][j];
      for (std::size_t k = 0; k < j; ++k) e -= a[i][k] * a[j][k];
      a[i][j] = e / a[j][j];
    }
  }
  for (std::size_t i = 0; i < kFree; ++i) {
    for (std::size_t k = 0; k < i; ++k) b[i] -= a[i][k] * b[k];
    b[i] /= a[i][i];
  }
  for (std::size_t i = kFree; i-- > 0;) {
    for (std::size_t k = i + 1; k < kFree; ++k) b[i] -= a[k][i] * b[k];
    b[i] /= a[i][i];
  }
  return b;
}

Vector VectorOf(const Mixture& m) {
  return {m.active.share, m.active.mean, m.active.std_dev, m.passive.mean, m.passive.std_dev};
}

Mixture MixtureOf(const Vector& x) {
  Mixture m;
  m.active = {x[1], x[2], x[0]};
  m.passive = {x[3], x[4], 1 - x[0]};
  return m;
}

// Each share inside (0, 1), each standard deviation at or above the floor.
bool Valid(const Vector& x, double floor) {
  const double share = x[0];
  const bool shares = share > 0 && share < 1;
  return shares && x[2] >= floor && x[4] >= floor && std::isfinite(x[1]) && std::isfinite(x[3]);
}

struct NewtonStep {
  Vector to;
  // Half of the Newton decrement: the gain that the quadratic model promises.
  double gain = 0;
  // Where the likelihood is not concave, the step of the curvature with each diagonal term
  // raised until it is: it climbs, but promises nothing about the top.
  bool damped = false;
};

// Newton's step from `m`, damped where the likelihood is not concave there; absent where even
// the most damped would leave the valid parameters.
std::optional<NewtonStep> NewtonFrom(const Mixture& m, const Curved& c, double floor) {
  Matrix negated{};
  for (std::size_t j = 0; j < kFree; ++j) {
    for (std::size_t k = 0; k <= j; ++k) negated[j][k] = -c.hessian[j][k];
  }
  for (const double damping : {0.0, 1e-3, 1e-2, 1e-1, 1.0, 10.0}) {
    Matrix a = negated;
    for (std::size_t j = 0; j < kFree; ++j) a[j][j] += damping * std::abs(negated[j][j]);
    const std::optional<Vector> step = Solve(a, c.gradient);
    if (!step) continue;
    NewtonStep n{VectorOf(m)};
    n.damped = damping > 0;
    for (std::size_t j = 0; j < kFree; ++j) {
      n.to[j] += (*step)[j];
      n.gain += 0.5 * c.gradient[j] * (*step)[j];
    }
    if (Valid(n.to, floor)) return n;
  }
  return std::nullopt;
}

// A fit stops where the step it would take promises, or a round of plain steps gains, less
// than this share of the log-likelihood.
constexpr double kConverged = 1e-12;

// Moves the fit to `to` where its likelihood is higher, with the pass there.
bool Climbed(const Weighted& w, const Mixture& to, Mixture& m, Curved& c) {
  Curved at = PassWith<true>(w, to);
  if (!(at.pass.log_likelihood > m.log_likelihood)) return false;
  m = to;
  c = at;
  m.log_likelihood = c.pass.log_likelihood;
  return true;
}

// Where the likelihood is not concave, or Newton's step does not climb: two plain steps and
// their squared extrapolation (p0 + 2 a r + a^2 v, r the first step, v the change between the
// two), kept where it climbs above p0 and the plain second step otherwise. The step length `a`
// is held below a bound that grows fourfold while it binds and falls fourfold where the
// extrapolation fails, and is shortened until the parameters are valid; the likelihood never
// falls.
void SquaredRound(const Weighted& w, double floor, double& most, Mixture& m, Curved& c,
                  int& passes) {
  const Mixture m1 = StepFrom(c.pass, w.total, floor);
  const Pass s1 = PassWith<false>(w, m1).pass;
  ++passes;
  const Mixture m2 = s1.na > 0 && s1.np > 0 ? StepFrom(s1, w.total, floor) : m1;
  const Vector p0 = VectorOf(m), p1 = VectorOf(m1), p2 = VectorOf(m2);
  Vector r{}, v{};
  double rr = 0, vv = 0;
  for (std::size_t k = 0; k < kFree; ++k) {
    r[k] = p1[k] - p0[k];
    v[k] = p2[k] - p1[k] - r[k];
    rr += r[k] * r[k];
    vv += v[k] * v[k];
  }
  const double wanted = vv > 0 ? std::sqrt(rr / vv) : 1;
  double a = std::clamp(wanted, 1.0, most);
  const bool bound = wanted >= most;
  Vector x{};
  for (int shortened = 0; a > 1 && shortened < 60; ++shortened, a = (a + 1) / 2) {
    for (std::size_t k = 0; k < kFree; ++k) x[k] = p0[k] + 2 * a * r[k] + a * a * v[k];
    if (Valid(x, floor)) break;
  }
  if (a > 1 && Valid(x, floor)) {
    ++passes;
    if (Climbed(w, MixtureOf(x), m, c)) {
      if (bound) most *= 4;
      return;
    }
    most = std::max(1.0, most / 4);
  } else if (bound) {
    most *= 4;
  }
  m = m2;
  c = PassWith<true>(w, m);
  ++passes;
  m.log_likelihood = c.pass.log_likelihood;
}

// Newton's step from `m` where it climbs, shortened to a half, a quarter and an eighth where
// it does not (each between two valid points, so valid); false where none climbs.
bool NewtonRound(const Weighted& w, const Vector& to, Mixture& m, Curved& c, int& passes) {
  const Vector from = VectorOf(m);
  double t = 1;
  for (int halvings = 0; halvings < 4; ++halvings, t /= 2) {
    Vector x{};
    for (std::size_t k = 0; k < kFree; ++k) x[k] = from[k] + t * (to[k] - from[k]);
    ++passes;
    if (Climbed(w, MixtureOf(x), m, c)) return true;
  }
  return false;
}

}  // namespace

Pass PassOver(const Weighted& w, const Mixture& m) { return PassWith<false>(w, m).pass; }

Mixture StepFrom(const Pass& s, double total, double floor) {
  Mixture next;
  next.active.mean = s.sa / s.na;
  next.passive.mean = s.sp / s.np;
  next.active.std_dev =
      std::max(floor, std::sqrt(std::max(0.0, s.saa / s.na - next.active.mean * next.active.mean)));
  next.passive.std_dev = std::max(
      floor, std::sqrt(std::max(0.0, s.spp / s.np - next.passive.mean * next.passive.mean)));
  next.active.share = s.na / total;
  next.passive.share = s.np / total;
  return next;
}

// Newton's steps where they climb (damped where the likelihood is not concave), squared
// extrapolations of expectation-maximisation's plain steps where they do not: the plain steps
// alone crawl where the likelihood is flat (uniform noise took them thousands of steps, and
// stopped them far from the top), Newton's reach the top in a few once near it. The last step,
// which promises less than kConverged, is taken without a pass of its own: the likelihood it
// reaches is the one before it to that tolerance.
Mixture FitMixture(const Weighted& w, const Mixture& start, double floor, int most_passes) {
  Mixture m = start;
  Curved c = PassWith<true>(w, m);
  m.log_likelihood = c.pass.log_likelihood;
  double most_extrapolation = 1;
  for (int passes = 1; passes < most_passes;) {
    if (c.pass.na <= 0 || c.pass.np <= 0) break;
    const double tolerance = kConverged * std::abs(m.log_likelihood);
    const std::optional<NewtonStep> newton = NewtonFrom(m, c, floor);
    if (newton && !newton->damped && newton->gain < tolerance) {
      const double reached = m.log_likelihood;
      m = MixtureOf(newton->to);
      m.log_likelihood = reached;
      break;
    }
    if (newton && NewtonRound(w, newton->to, m, c, passes)) continue;
    const double before = m.log_likelihood;
    SquaredRound(w, floor, most_extrapolation, m, c, passes);
    if (!(m.log_likelihood - before >= tolerance)) break;
  }
  if (m.active.mean > m.passive.mean) std::swap(m.active, m.passive);
  return m;
}

}  // namespace halfcell::report
