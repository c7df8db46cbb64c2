/*
 * Invokes the stored function with its user data, skipping a null function; CallAll does this for
 * each callback in list order.
 */
#include "USCallback.h"

void USCallback::Call() const {
  if (mFunction) mFunction(mUserData);
}

void USCallback::CallAll(const std::vector<USCallback>& callbacks) {
  for (const USCallback& callback : callbacks) callback.Call();
}
