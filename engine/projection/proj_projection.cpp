// Projections through PROJ (Debian's libproj).

#include <proj.h>

#include "gridpin/projection.h"

namespace gridpin {

namespace {

class ProjProjection final : public Projection {
 public:
  ProjProjection(PJ_CONTEXT* context, PJ* transform) : context_(context), transform_(transform) {}
  ~ProjProjection() override {
    proj_destroy(transform_);
    proj_context_destroy(context_);
  }
  ProjProjection(const ProjProjection&) = delete;
  ProjProjection& operator=(const ProjProjection&) = delete;

  bool degrees(double x, double y, double& lon, double& lat) override {
    const PJ_COORD out = proj_trans(transform_, PJ_FWD, proj_coord(x, y, 0, 0));
    if (proj_errno(transform_) != 0) {
      proj_errno_reset(transform_);
      return false;
    }
    lon = out.lp.lam;
    lat = out.lp.phi;
    return lon == lon && lat == lat && lon >= -180 && lon <= 180 && lat >= -90 && lat <= 90;
  }

 private:
  PJ_CONTEXT* context_;
  PJ* transform_;
};

}  // namespace

bool projections_available() { return true; }

std::unique_ptr<Projection> Projection::to_wgs84(const std::string& crs, std::string& error) {
  PJ_CONTEXT* context = proj_context_create();
  if (!context) {
    error = "PROJ could not start";
    return nullptr;
  }
  // Quiet: what went wrong is said once, by the caller.
  proj_log_level(context, PJ_LOG_NONE);
  PJ* transform = proj_create_crs_to_crs(context, crs.c_str(), "EPSG:4326", nullptr);
  PJ* ordered = transform ? proj_normalize_for_visualization(context, transform) : nullptr;
  if (transform) proj_destroy(transform);
  if (!ordered) {
    error = "PROJ knows no coordinate reference system " + crs + " (give one as EPSG:NNNNN)";
    proj_context_destroy(context);
    return nullptr;
  }
  return std::make_unique<ProjProjection>(context, ordered);
}

}  // namespace gridpin
