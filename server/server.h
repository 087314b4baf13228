#pragma once
// The server subsystem: the protocol between the modelling client and the
// verification engines. Its map, from the process's entry inward:
//
//   command loop  (CommandLoop.h)   main() -> runServer: the greeting, then
//                                   one command line at a time until quit
//                                   or the end of input; the failure table
//                                   turns every failing handler into an
//                                   error reply and decides whether the
//                                   loop goes on (exit code 1 when not)
//     -> command table (CommandTable.h): command word -> handler
//   session       (Session.h)       owned by the loop and handed to every
//                                   handler: the options (ServerOptions.h)
//                                   and zone format, the old-syntax flag,
//                                   the current parsed model and the
//                                   verification driver (ModelChecker.h)
//   handlers      (Commands.h)      one per command, grouped by file:
//                                   OptionCommands, ModelUpload, SystemInfo,
//                                   QueryCommand, SymbolicSimulation,
//                                   ConcreteSimulation; they raise
//                                   ProtocolError and InputError
//                                   (ProtocolError.h) for the client
//   framing       (Framing.h)       the protocol's text fields, text blocks,
//                                   lines and diagnostic entries, used by
//                                   the loop and the handlers
//   query builder (PropertyBuilder.h) the query text of a request over the
//                                   current parsed model -> one QueryRecord
//                                   (PropertyKind, formula) per query, with
//                                   the refusals of what no engine checks
//
//   thread count  (ThreadCount.h)   read by main() from --threads,
//                                   ZORVEL_THREADS or the affinity mask
//                                   before the greeting; every driver
//                                   hands it to its reachability checker
//
// Nothing in the subsystem keeps state outside the session, except the
// exit handler's link to the running session and the thread count.

#include "server/CommandLoop.h"
#include "server/CommandTable.h"
#include "server/Commands.h"
#include "server/Framing.h"
#include "server/ModelChecker.h"
#include "server/PropertyBuilder.h"
#include "server/ProtocolError.h"
#include "server/ServerOptions.h"
#include "server/Session.h"
#include "server/SystemInfo.h"
#include "server/ThreadCount.h"
