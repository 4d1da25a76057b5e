/*
 * Both calls act on the calling thread, so the same thread must create and destroy the object.
 */
#include "library/db_thread.h"

#include <mysql.h>

namespace lanqi {

TDBThread::TDBThread() { mysql_thread_init(); }

TDBThread::~TDBThread() { mysql_thread_end(); }

}  // namespace lanqi
