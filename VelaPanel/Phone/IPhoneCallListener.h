// Told of calls by the phone-state monitor, on the thread that changed the
// phone state, under the monitor's lock: set flags or queue work only, and
// never add or remove listeners from here.
#pragma once

class IPhoneCallListener {
 public:
  // The phone's missed-call count rose.
  virtual void OnMissedCall() = 0;
  // An incoming call started ringing.
  virtual void OnIncomingCall() = 0;
  // A call is being placed.
  virtual void OnOutgoingCall() = 0;
  // A call in progress ended, or a call being placed stopped unanswered.
  virtual void OnCallEnded() = 0;

 protected:
  ~IPhoneCallListener() = default;
};
