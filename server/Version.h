#ifndef ZORVEL_SERVER_VERSION_H
#define ZORVEL_SERVER_VERSION_H

namespace server
{
    /** The release of this server, as the banner of "version" shows it. */
    constexpr const char* VERSION_TEXT = "0.1.0";
    constexpr const char* RELEASE_MONTH = "December";
    constexpr int RELEASE_YEAR = 2026;
}  // namespace server

#endif
