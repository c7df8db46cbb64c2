#ifndef USCALLBACK_H
#define USCALLBACK_H

#include <vector>

// A plain function with its user data, as kept in per-frame callback lists.
class USCallback {
 public:
  typedef void (*Function)(void* userData);

  USCallback() = default;
  USCallback(Function function, void* userData) : mFunction(function), mUserData(userData) {}

  void Call() const;
  static void CallAll(const std::vector<USCallback>& callbacks);

  Function mFunction = nullptr;
  void* mUserData = nullptr;
};

#endif
