#include "server/server.h"

int main() { return server::runServer(); }
