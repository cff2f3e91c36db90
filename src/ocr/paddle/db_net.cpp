/*
 * Finds text lines by running the detection network and reducing its probability map to
 * four-corner boxes. The map is thresholded and thickened, borders are traced on the result, and
 * each border goes through a rectangle fit, a score taken from the original map, an outward growth
 * and a second fit before it is scaled back to image coordinates. A candidate that fails a test is
 * dropped without an error; errors come from the session, the run or a map that is too short. The
 * steps keep no state between calls and pass their results on as plain values.
 */
#include "ocr/paddle/db_net.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <clipper.hpp>

namespace mq::ocr::paddle {
namespace {

// A float truncated toward zero into 0..UINT32_MAX; not-a-number gives 0.
std::uint32_t saturate_u32(float v) {
  // The negated comparison catches NaN as well as zero and negatives.
  if (!(v > 0)) return 0;
  // The bound is 2^32 because UINT32_MAX has no exact float; casting a value at or above it would
  // be undefined.
  if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// Truncates rather than rounds, so 76.9 gives 76; NaN and negatives give 0.
std::uint8_t to_byte(float v) {
  if (!(v > 0)) return 0;
  return static_cast<std::uint8_t>(std::min(v, 255.0f));
}

float distance(const PointF& a, const PointF& b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// The corners (10,5), (0,5), (0,0), (10,0) sort by x into the left pair (0,5), (0,0) and the right
// pair (10,5), (10,0); splitting each by y returns (0,0), (10,0), (10,5), (0,5). A template, so
// that it serves both the exact corners and the rounded ones.
template <class P>
std::array<P, 4> order_by_position(std::array<P, 4> s) {
  std::stable_sort(s.begin(), s.end(), [](const P& a, const P& b) { return a.x < b.x; });
  const bool left_first = s[1].y > s[0].y;
  const bool right_first = s[3].y > s[2].y;
  return {left_first ? s[0] : s[1], right_first ? s[2] : s[3], right_first ? s[3] : s[2],
          left_first ? s[1] : s[0]};
}

// A corner in double precision, so that an error from rotation stays far below the tolerance used
// when rounding.
struct PointD {
  double x = 0;
  double y = 0;
};

// Andrew's monotone chain; collinear points are dropped, so a line gives
// its two ends and a single point itself.
std::vector<IntPoint> convex_hull(std::vector<IntPoint> pts) {
  // The chain needs points sorted by x, then y, and free of duplicates.
  std::sort(pts.begin(), pts.end(), [](const IntPoint& a, const IntPoint& b) {
    return a.x != b.x ? a.x < b.x : a.y < b.y;
  });
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  if (pts.size() < 3) return pts;
  // Positive when o, a, b turn the way the hull runs; zero or less means a is collinear or lies
  // inside and is popped. The products are taken in 64 bits, as 32-bit ones could overflow.
  const auto cross = [](const IntPoint& o, const IntPoint& a, const IntPoint& b) {
    return (std::int64_t{a.x} - o.x) * (std::int64_t{b.y} - o.y) - (std::int64_t{a.y} - o.y) * (std::int64_t{b.x} - o.x);
  };
  std::vector<IntPoint> hull(2 * pts.size());
  std::size_t k = 0;
  for (const IntPoint& p : pts) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  // The second chain walks back from the last point but one. `lower` keeps it from popping the end
  // of the first chain.
  for (std::size_t i = pts.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
    hull[k++] = pts[i];
  }
  // The walk back ends on the starting point, which is already first in the hull, so the repeat is
  // cut off.
  hull.resize(k - 1);
  return hull;
}

// The rectangle's real corners, before rounding.
std::array<PointD, 4> min_area_rect(const std::vector<IntPoint>& points) {
  const std::vector<IntPoint> hull = convex_hull(points);
  const auto at = [](const IntPoint& p) { return PointD{static_cast<double>(p.x), static_cast<double>(p.y)}; };
  // One or two points have no area to minimise and are returned directly; a single point would
  // also give an edge of length 0 to divide by.
  if (hull.size() == 1) return {at(hull[0]), at(hull[0]), at(hull[0]), at(hull[0])};
  if (hull.size() == 2) return {at(hull[0]), at(hull[1]), at(hull[1]), at(hull[0])};
  double best = std::numeric_limits<double>::infinity();
  std::array<PointD, 4> rect{};
  // A minimum-area rectangle has a side along some hull edge, so trying each edge's direction is
  // enough. On equal areas the first edge found stays.
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const IntPoint& a = hull[i];
    const IntPoint& b = hull[(i + 1) % hull.size()];
    const double ex = static_cast<double>(b.x) - a.x, ey = static_cast<double>(b.y) - a.y;
    const double len = std::hypot(ex, ey);
    // u runs along the edge and v at a right angle to it, both of unit length, so the extents of
    // the projections are the rectangle's sides.
    const double ux = ex / len, uy = ey / len, vx = -uy, vy = ux;
    double min_u = std::numeric_limits<double>::infinity(), max_u = -min_u, min_v = min_u, max_v = -min_u;
    for (const IntPoint& p : hull) {
      const double u = p.x * ux + p.y * uy, v = p.x * vx + p.y * vy;
      min_u = std::min(min_u, u), max_u = std::max(max_u, u);
      min_v = std::min(min_v, v), max_v = std::max(max_v, v);
    }
    const double area = (max_u - min_u) * (max_v - min_v);
    if (area < best) {
      best = area;
      // Turns a position on the (u, v) axes back into x and y.
      const auto corner = [&](double u, double v) { return PointD{u * ux + v * vx, u * uy + v * vy}; };
      rect = {corner(min_u, min_v), corner(max_u, min_v), corner(max_u, max_v), corner(min_u, max_v)};
    }
  }
  return rect;
}

// Rounding outward, with values within a hair of an integer taken as that
// integer (a rotation's arithmetic leaves 10.000000000000002 for 10).
double round_down(double v) {
  const double r = std::round(v);
  return std::fabs(v - r) < 1e-6 ? r : std::floor(v);
}
double round_up(double v) {
  const double r = std::round(v);
  return std::fabs(v - r) < 1e-6 ? r : std::ceil(v);
}

// Bresenham's line with both ends included. Pixels outside the mask are skipped while the walk
// goes on, so a line may leave and re-enter; equal ends mark one pixel.
void draw_line(std::vector<std::uint8_t>& mask, std::uint32_t width, std::uint32_t height, IntPoint a, IntPoint b) {
  const int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
  const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    if (a.x >= 0 && a.y >= 0 && static_cast<std::uint32_t>(a.x) < width && static_cast<std::uint32_t>(a.y) < height)
      mask[static_cast<std::size_t>(a.y) * width + static_cast<std::size_t>(a.x)] = 1;
    if (a.x == b.x && a.y == b.y) break;
    // Taken once before both tests, so that one step can move in x and y together: (0,0) to (3,1)
    // marks (0,0), (1,0), (2,1), (3,1).
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, a.x += sx;
    if (e2 <= dx) err += dx, a.y += sy;
  }
}

// The polygon's interior (scanline, crossings rounded to the nearest pixel
// and filled in pairs) and outline marked in a width × height mask.
std::vector<std::uint8_t> polygon_mask(const std::vector<IntPoint>& poly, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> mask(std::size_t{width} * height, 0);
  std::vector<long> xs;
  const std::size_t n = poly.size();
  for (std::uint32_t y = 0; y < height; ++y) {
    xs.clear();
    const double fy = y;
    for (std::size_t i = 0; i < n; ++i) {
      const IntPoint& a = poly[i];
      const IntPoint& b = poly[(i + 1) % n];
      if (a.y == b.y) continue;
      // Half-open in y: a vertex where the outline passes through a row counts once, and a peak
      // counts twice or not at all. That keeps the crossings of a row even in number, as the
      // pairing below needs.
      const bool crosses = (a.y <= fy && fy < b.y) || (b.y <= fy && fy < a.y);
      if (!crosses) continue;
      xs.push_back(std::lround(a.x + (fy - a.y) * (static_cast<double>(b.x) - a.x) / (static_cast<double>(b.y) - a.y)));
    }
    std::sort(xs.begin(), xs.end());
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
      const long from = std::max(xs[i], 0L), to = std::min(xs[i + 1], static_cast<long>(width) - 1);
      for (long x = from; x <= to; ++x) mask[std::size_t{y} * width + static_cast<std::size_t>(x)] = 1;
    }
  }
  // The half-open rule leaves out the polygon's lowest row, and horizontal edges are skipped, so
  // the outline has to be drawn separately.
  for (std::size_t i = 0; i < n; ++i) draw_line(mask, width, height, poly[i], poly[(i + 1) % n]);
  return mask;
}

// Works on the contour's bounding rectangle to keep the mask small. The contour must have a point
// and the map width × height values, neither side being 0.
float region_score(const std::vector<float>& map, std::uint32_t width, std::uint32_t height,
                   const std::vector<IntPoint>& contour) {
  int min_x = contour[0].x, max_x = min_x, min_y = contour[0].y, max_y = min_y;
  for (const IntPoint& p : contour) {
    min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
  }
  const int last_x = static_cast<int>(width) - 1, last_y = static_cast<int>(height) - 1;
  min_x = std::clamp(min_x, 0, last_x), max_x = std::clamp(max_x, 0, last_x);
  min_y = std::clamp(min_y, 0, last_y), max_y = std::clamp(max_y, 0, last_y);
  const auto mw = static_cast<std::uint32_t>(max_x - min_x + 1), mh = static_cast<std::uint32_t>(max_y - min_y + 1);
  std::vector<IntPoint> shifted;
  shifted.reserve(contour.size());
  // The mask starts at the rectangle's corner, so the contour moves with it: with min_x 40, x = 43
  // becomes 3.
  for (const IntPoint& p : contour) shifted.push_back({p.x - min_x, p.y - min_y});
  const std::vector<std::uint8_t> mask = polygon_mask(shifted, mw, mh);
  std::vector<float> sub(std::size_t{mw} * mh);
  // Copied row by row into the mask's size and order, so that one index means the same pixel in
  // both.
  for (std::uint32_t y = 0; y < mh; ++y)
    std::copy_n(map.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} + min_y) * width + min_x), mw,
                sub.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * mw));
  return box_helper(sub, mask);
}

}  // namespace

std::array<PointF, 4> order_corners(const std::array<PointF, 4>& corners) { return order_by_position(corners); }

MinBox get_min_boxes(const std::vector<IntPoint>& points) {
  // Ordering comes before rounding because the outward direction depends on the corner: a top-left
  // (2.3, 1.7) goes to (2, 1), a bottom-right (9.2, 5.1) to (10, 6).
  const std::array<PointD, 4> ordered = order_by_position(min_area_rect(points));
  const std::array<PointF, 4> rounded{
      PointF{static_cast<float>(round_down(ordered[0].x)), static_cast<float>(round_down(ordered[0].y))},
      PointF{static_cast<float>(round_up(ordered[1].x)), static_cast<float>(round_down(ordered[1].y))},
      PointF{static_cast<float>(round_up(ordered[2].x)), static_cast<float>(round_up(ordered[2].y))},
      PointF{static_cast<float>(round_down(ordered[3].x)), static_cast<float>(round_up(ordered[3].y))}};
  const float first = distance(rounded[0], rounded[1]);
  const float second = distance(rounded[1], rounded[2]);
  // std::min keeps its first argument when the second is NaN, so with this test a NaN on either
  // side yields the other side.
  const float short_side = std::isnan(first) ? second : std::min(first, second);
  // Rounding can change which x is smaller, so the corners are ordered again.
  return {order_by_position(rounded), short_side};
}

std::optional<std::vector<IntPoint>> unclip(const std::array<PointF, 4>& box, float unclip_ratio) {
  // Both sides must be tiny to be refused; a long thin box goes on. With finite corners this also
  // keeps the perimeter from being 0 in the division below.
  if (distance(box[0], box[1]) < 1.001f && distance(box[1], box[2]) < 1.001f) return std::nullopt;
  float area = 0;
  double perimeter = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const PointF& a = box[i];
    const PointF& b = box[(i + 1) % 4];
    // The trapezoids under the sides add up to the area, with a sign that depends on the direction
    // of travel, hence the fabs after the loop. A 100 × 20 box with ratio 1.6 gives 2000 × 1.6 /
    // 240, an offset of about 13.3.
    area += (a.y + b.y) * (b.x - a.x) * 0.5f;
    perimeter += std::hypot(static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y);
  }
  area = std::fabs(area);
  const float offset = area * unclip_ratio / static_cast<float>(perimeter);

  try {
    ClipperLib::Path ring;
    for (const PointF& p : box)
      ring.emplace_back(static_cast<ClipperLib::cInt>(p.x), static_cast<ClipperLib::cInt>(p.y));
    // The union of the ring with nothing else, under the even-odd rule, splits a ring that crosses
    // itself into simple polygons before the offset.
    ClipperLib::Clipper normaliser;
    normaliser.AddPath(ring, ClipperLib::ptSubject, true);
    ClipperLib::Paths normalised;
    normaliser.Execute(ClipperLib::ctUnion, normalised, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    // The second argument is the arc tolerance: rounded corners may stray up to 2 units from a
    // true arc, which keeps their points few. The miter limit has no effect on round joins.
    ClipperLib::ClipperOffset offsetter(0, 2.0);
    offsetter.AddPaths(normalised, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths grown;
    offsetter.Execute(grown, static_cast<double>(offset));
    // Only the first polygon is used; a ring without area leaves none.
    if (grown.empty() || grown.front().empty()) return std::nullopt;
    std::vector<IntPoint> out;
    out.reserve(grown.front().size());
    for (const ClipperLib::IntPoint& p : grown.front())
      out.push_back({static_cast<std::int32_t>(p.X), static_cast<std::int32_t>(p.Y)});
    return out;
  } catch (const ClipperLib::clipperException&) {
    // Coordinates beyond Clipper's range: no polygon.
    return std::nullopt;
  }
}

std::vector<std::vector<IntPoint>> find_contours(const std::vector<std::uint8_t>& map, std::uint32_t width,
                                                 std::uint32_t height) {
  std::vector<std::vector<IntPoint>> contours;
  if (width == 0 || height == 0) return contours;
  // Labels on the map framed by one pixel of zeros: 0 background, 1 an
  // unvisited foreground pixel, ±n a pixel of the n-th border.
  const std::int64_t fw = std::int64_t{width} + 2, fh = std::int64_t{height} + 2;
  // The frame of zeros lets the search read all eight neighbours of a map pixel without bounds
  // checks.
  std::vector<std::int32_t> f(static_cast<std::size_t>(fw * fh), 0);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      if (map[std::size_t{y} * width + x] != 0) f[static_cast<std::size_t>((y + 1) * fw + x + 1)] = 1;

  // Neighbour offsets counter-clockwise on screen, starting east.
  const std::int64_t step[8] = {1, -fw + 1, -fw, -fw - 1, -1, fw - 1, fw, fw + 1};
  // The 0 at the end is also the code for east, so callers must pass adjacent pixels.
  const auto direction = [&](std::int64_t from, std::int64_t to) {
    for (int d = 0; d < 8; ++d)
      if (from + step[d] == to) return d;
    return 0;
  };

  // Starts at 1 so that the first border is numbered 2, distinct from the 1 of an unvisited pixel.
  std::int32_t nbd = 1;
  for (std::int64_t i = 1; i < fh - 1; ++i) {
    for (std::int64_t j = 1; j < fw - 1; ++j) {
      const std::int64_t at = i * fw + j;
      const std::int32_t v = f[static_cast<std::size_t>(at)];
      if (v == 0) continue;
      std::int64_t from;
      // An outer border starts only at an unvisited pixel, while a hole border may start at one
      // that already carries a positive label. Negative labels fail both tests, which stops a
      // traced border from being found again.
      if (v == 1 && f[static_cast<std::size_t>(at - 1)] == 0) {
        from = at - 1;  // an outer border
      } else if (v >= 1 && f[static_cast<std::size_t>(at + 1)] == 0) {
        from = at + 1;  // a hole border
      } else {
        continue;
      }
      ++nbd;
      std::vector<IntPoint> contour;
      // Takes the frame off again: with a map 4 wide, fw is 6 and index 8 becomes x = 1, y = 0.
      const auto point = [&](std::int64_t p) {
        return IntPoint{static_cast<std::int32_t>(p % fw - 1), static_cast<std::int32_t>(p / fw - 1)};
      };
      // Clockwise from `from` for the first foreground neighbour.
      std::int64_t first = -1;
      int d0 = direction(at, from);
      for (int k = 0; k < 8; ++k) {
        const int d = (d0 - k + 8) % 8;
        if (f[static_cast<std::size_t>(at + step[d])] != 0) {
          first = at + step[d];
          break;
        }
      }
      // An isolated pixel is a whole border by itself.
      if (first < 0) {
        f[static_cast<std::size_t>(at)] = -nbd;
        contours.push_back({point(at)});
        continue;
      }
      std::int64_t prev = first, cur = at;
      for (;;) {
        contour.push_back(point(cur));
        // Counter-clockwise from the one after `prev`.
        const int dp = direction(cur, prev);
        std::int64_t next = cur;
        bool east_zero = false;
        // By k = 8 the search is back at `prev`, which is foreground, so a next pixel is always
        // found, if only by turning back at the end of a thin line.
        for (int k = 1; k <= 8; ++k) {
          const int d = (dp + k) % 8;
          const std::int64_t q = cur + step[d];
          if (f[static_cast<std::size_t>(q)] != 0) {
            next = q;
            break;
          }
          // Remembers that the search passed a background pixel to the east.
          if (d == 0) east_zero = true;
        }
        std::int32_t& label = f[static_cast<std::size_t>(cur)];
        // The negative label tells the later scan that this pixel's east side has been traced.
        // Otherwise only an unvisited pixel is labelled, so an earlier border's number survives.
        if (east_zero) {
          label = -nbd;
        } else if (label == 1) {
          label = nbd;
        }
        // Both conditions are needed: the start pixel can be crossed several times where thin
        // parts meet, and stopping at the first return would cut the border short.
        if (next == at && cur == first) break;
        prev = cur;
        cur = next;
      }
      contours.push_back(std::move(contour));
    }
  }
  return contours;
}

std::vector<TextBox> boxes_from_map(const std::vector<float>& map, const ScaleParam& scale, float box_score_thresh,
                                    float box_thresh, float unclip_ratio) {
  const std::uint32_t width = scale.dst_width, height = scale.dst_height;
  const std::size_t count = std::size_t{width} * height;
  std::vector<TextBox> boxes;
  if (count == 0 || map.size() < count) return boxes;

  // Compared as truncated bytes: a box_thresh of 0.3 gives 76, and a pixel must reach 77, about
  // 0.302, to count. A NaN in the map becomes 0, background.
  const std::uint8_t threshold = to_byte(std::clamp(box_thresh * 255.0f, 0.0f, 255.0f));
  std::vector<std::uint8_t> binary(count);
  for (std::size_t i = 0; i < count; ++i)
    binary[i] = to_byte(std::clamp(map[i] * 255.0f, 0.0f, 255.0f)) > threshold ? 255 : 0;

  // Written to a second buffer, since marking pixels in `binary` would make them spread again
  // within the same pass.
  std::vector<std::uint8_t> dilated(count, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      if (binary[std::size_t{y} * width + x] == 0) continue;
      // The test for 0 keeps the unsigned y - 1 from wrapping round at the top row; the columns
      // are treated likewise.
      for (std::uint32_t ny = y == 0 ? 0 : y - 1; ny <= std::min(y + 1, height - 1); ++ny)
        for (std::uint32_t nx = x == 0 ? 0 : x - 1; nx <= std::min(x + 1, width - 1); ++nx)
          dilated[std::size_t{ny} * width + nx] = 255;
    }
  }

  for (const std::vector<IntPoint>& contour : find_contours(dilated, width, height)) {
    if (contour.size() < 3) continue;
    const MinBox box = get_min_boxes(contour);
    if (box.short_side < 3.0f) continue;
    // Scored on the original map with the contour of the thickened one, so the added rim of weaker
    // pixels counts in the mean.
    const float score = region_score(map, width, height, contour);
    if (box_score_thresh > score) continue;
    const auto grown = unclip(box.corners, unclip_ratio);
    if (!grown) continue;
    const MinBox refit = get_min_boxes(*grown);
    if (refit.short_side < 5.0f) continue;
    TextBox out;
    out.score = score;
    // The ratios divide, so at 0.5 an x of 100 becomes 200. Growth can push corners outside the
    // image: negatives become 0 and large values stop at the source size.
    for (const PointF& p : refit.corners)
      out.points.push_back({std::min(saturate_u32(p.x / scale.ratio_width), scale.src_width),
                            std::min(saturate_u32(p.y / scale.ratio_height), scale.src_height)});
    boxes.push_back(std::move(out));
  }
  return boxes;
}

Outcome<std::vector<TextBox>> get_text_boxes(const DbNet& net, const imaging::Image& padded, const ScaleParam& scale,
                                             float box_score_thresh, float box_thresh, float unclip_ratio) {
  if (!net.session) return failure(OcrError::session_not_initialized());
  const imaging::Image input = resize(padded, scale.dst_width, scale.dst_height);
  const Tensor tensor =
      image_to_tensor(input, {123.675f, 116.28f, 103.53f}, {0.017124753f, 0.017507002f, 0.017429195f});
  auto output = run_network(net.session, net.input_names, tensor);
  if (!output) return failure(std::move(output).error());
  const std::size_t needed = std::size_t{scale.dst_width} * scale.dst_height;
  // A longer output is accepted, and only its first `needed` values are read as the map.
  if (output->values.size() < needed)
    return failure(OcrError::ort("the detection output holds " + std::to_string(output->values.size()) +
                                 " values where the map needs " + std::to_string(needed)));
  return boxes_from_map(output->values, scale, box_score_thresh, box_thresh, unclip_ratio);
}

}  // namespace mq::ocr::paddle
