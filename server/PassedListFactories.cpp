/*
 * Both factories ignore their arguments and switch on the process-wide settings at the moment of
 * the call, so a list keeps the kind chosen then. The waiting-list factory first maps the search
 * order to a state order, then picks the list kind, and last hands the order to the new list. A
 * number without a case ends in a Bug instead of a silent default.
 */
#include "server/PassedListFactories.h"

#include <memory>

#include "base/Exceptions.h"
#include "pipeline/keys.h"
#include "server/ModelChecker.h"
#include "storage/BitStatePassedList.h"
#include "storage/CHPassedWaitingList.h"
#include "storage/CHSweepLinePassedWaitingList.h"
#include "storage/CSSBitStateHashingPassedWaitingList.h"
#include "storage/CSSPassedList.h"
#include "storage/CSSPassedWaitingList.h"
#include "storage/CSSSweepLinePassedWaitingList.h"

namespace server {
pipeline::Connectable* createPassedList(FilterConfiguration&, const char*) {
  switch (stageOptions.representation) {
    case 0:
    case 1:
      return storage::createCSSPassedList();
    case 2:
      return storage::createBitStatePassedList();
    case 3:
      return storage::createCHPassedList();
    default:
      throw Bug("Representation not supported");
  }
}

int32_t passedWaitingOrder(int32_t searchOrder) {
  switch (searchOrder) {
    case 0:
      return 0;
    case 1:
    case 2:
    case 4:
      return 1;
    case 3:
    case 5:
      return 2;
    default:
      throw Bug("Order not supported");
  }
}

pipeline::Connectable* createPassedWaitingList(FilterConfiguration&, const char*) {
  int32_t order = passedWaitingOrder(stageOptions.searchOrder);
  // The null test must stay ahead of the progress measures, which are read through the pointer.
  const bool sweepLine = !disableSweepline && currentSystem != nullptr && !currentSystem->progressMeasures.empty();
  // Holds the list until release(), so it is freed if giving the order throws.
  std::unique_ptr<storage::PassedWaitingList> list;
  switch (stageOptions.representation) {
    case 0:
    case 1:
      list.reset(sweepLine ? storage::createCSSSweepLinePassedWaitingList() : storage::createCSSPassedWaitingList());
      break;
    case 2:
      list.reset(storage::createCSSBitStateHashingPassedWaitingList());
      break;
    case 3:
      list.reset(sweepLine ? storage::createCHSweepLinePassedWaitingList() : storage::createCHPassedWaitingList());
      break;
    default:
      throw Bug("Representation not supported");
  }
  // The order goes by address of a local that ends with this call, so the pointer must not be used
  // after the return.
  pipeline::give(*list, verifier::STATE_ORDER, &order);
  return list.release();
}
}  // namespace server
