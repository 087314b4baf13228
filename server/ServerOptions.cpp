/*
 * Puts the statistical fields of an options record back to their start-up values, leaving search,
 * trace, reduction and log settings as they are.
 */
#include "server/ServerOptions.h"

namespace server {
ServerOptions serverOptions;
int32_t zoneFormat = 1;

void setStatisticalDefaults(ServerOptions& options) {
  options.bucketCount = 0;
  options.resolution = 4000;
  options.timeStep = 0.01;
  options.deltaMinus = 0.01;
  options.deltaPlus = 0.01;
  options.alpha = 0.05;
  options.beta = 0.05;
  options.epsilon = 0.05;
  options.u0 = 0.9;
  options.u1 = 1.1;
  options.bucketWidth = 0;
}
}  // namespace server
