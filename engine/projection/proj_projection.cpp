// Projections through PROJ (Debian's libproj). The library is opened when
// a projection is first asked for, not linked: it brings some forty
// libraries of its own, which every other run would load at start-up for
// nothing. proj.h gives the types and the functions' signatures.

#include <dlfcn.h>
#include <proj.h>

#include "gridpin/projection.h"

namespace gridpin {

namespace {

// The functions of PROJ this file calls, from the library opened once.
struct ProjLibrary {
  // The pointer types come from the declarations in proj.h, so a call through them is checked like
  // a direct one. context_create doubles as the flag for the whole table: when it is null, nothing
  // here may be called and error holds the reason.
  decltype(&proj_context_create) context_create = nullptr;
  decltype(&proj_context_destroy) context_destroy = nullptr;
  decltype(&proj_log_level) log_level = nullptr;
  decltype(&proj_create_crs_to_crs) create_crs_to_crs = nullptr;
  decltype(&proj_normalize_for_visualization) normalize_for_visualization = nullptr;
  decltype(&proj_destroy) destroy = nullptr;
  decltype(&proj_trans) trans = nullptr;
  decltype(&proj_errno) error_number = nullptr;
  decltype(&proj_errno_reset) errno_reset = nullptr;
  std::string error;  // why there is none
};

// Reports whether the name was found, so that lookups can be chained with && and stop at the first
// one lacking.
template <class Function>
bool take(void* handle, const char* name, Function& f) {
  f = reinterpret_cast<Function>(dlsym(handle, name));
  return f != nullptr;
}

const ProjLibrary& library() {
  // Runs once, on the first call, even when threads arrive together; a failed load is kept too and
  // not tried again. The handle stays open because the pointers lead into the library.
  static const ProjLibrary lib = [] {
    ProjLibrary l;
    void* handle = dlopen(GRIDPIN_PROJ_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      l.error = std::string("projected coordinates need PROJ, and ") + GRIDPIN_PROJ_LIBRARY +
                " cannot be loaded (install Debian's libproj package)";
      return l;
    }
    const bool all = take(handle, "proj_context_create", l.context_create) &&
                     take(handle, "proj_context_destroy", l.context_destroy) &&
                     take(handle, "proj_log_level", l.log_level) &&
                     take(handle, "proj_create_crs_to_crs", l.create_crs_to_crs) &&
                     take(handle, "proj_normalize_for_visualization", l.normalize_for_visualization) &&
                     take(handle, "proj_destroy", l.destroy) && take(handle, "proj_trans", l.trans) &&
                     take(handle, "proj_errno", l.error_number) && take(handle, "proj_errno_reset", l.errno_reset);
    if (!all) {
      l.error = std::string(GRIDPIN_PROJ_LIBRARY) + " lacks a function of PROJ this program needs";
      // A partly filled table counts as no library: to_wgs84 tests this pointer alone.
      l.context_create = nullptr;
    }
    return l;
  }();
  return lib;
}

class ProjProjection final : public Projection {
 public:
  ProjProjection(PJ_CONTEXT* context, PJ* transform) : context_(context), transform_(transform) {}
  ~ProjProjection() override {
    const ProjLibrary& proj = library();
    // The transform goes before the context it was created in.
    proj.destroy(transform_);
    proj.context_destroy(context_);
  }
  ProjProjection(const ProjProjection&) = delete;
  ProjProjection& operator=(const ProjProjection&) = delete;

  bool degrees(double x, double y, double& lon, double& lat) override {
    const ProjLibrary& proj = library();
    PJ_COORD in;
    in.v[0] = x;
    in.v[1] = y;
    in.v[2] = 0;
    in.v[3] = 0;
    const PJ_COORD out = proj.trans(transform_, PJ_FWD, in);
    // The error state belongs to the transform and can outlive the call, so it is cleared lest one
    // bad point count against the next.
    if (proj.error_number(transform_) != 0) {
      proj.errno_reset(transform_);
      return false;
    }
    lon = out.lp.lam;
    lat = out.lp.phi;
    // lon == lon is false for NaN, and the range tests turn away infinities. On false, lon and lat
    // have already been overwritten.
    return lon == lon && lat == lat && lon >= -180 && lon <= 180 && lat >= -90 && lat <= 90;
  }

 private:
  PJ_CONTEXT* context_;
  PJ* transform_;
};

}  // namespace

bool projections_available() { return true; }

std::unique_ptr<Projection> Projection::to_wgs84(const std::string& crs, std::string& error) {
  const ProjLibrary& proj = library();
  if (!proj.context_create) {
    error = proj.error;
    return nullptr;
  }
  PJ_CONTEXT* context = proj.context_create();
  if (!context) {
    error = "PROJ could not start";
    return nullptr;
  }
  // Quiet: what went wrong is said once, by the caller.
  proj.log_level(context, PJ_LOG_NONE);
  PJ* transform = proj.create_crs_to_crs(context, crs.c_str(), "EPSG:4326", nullptr);
  // EPSG:4326 puts latitude first; the normalised transform gives longitude first, the order in
  // which degrees reads the result. It is a new object, so the one it was made from is destroyed
  // here. A null from either step ends in the same error.
  PJ* ordered = transform ? proj.normalize_for_visualization(context, transform) : nullptr;
  if (transform) proj.destroy(transform);
  if (!ordered) {
    error = "PROJ knows no coordinate reference system " + crs + " (give one as EPSG:NNNNN)";
    proj.context_destroy(context);
    return nullptr;
  }
  return std::make_unique<ProjProjection>(context, ordered);
}

}  // namespace gridpin
