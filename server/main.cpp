#include "server/CommandLoop.h"

int main() { return server::runServer(); }
