// The process-wide state of one kovran run.
#include "server/request.h"
#include "server/server_config.h"

ServerConfig g_config;
Request g_request;
std::string g_reportText;
std::string g_currentMailFile;
