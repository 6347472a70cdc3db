"""Helpers shared by the tests of the module."""

import threading

from tavrin_python import Formula


def run_in_thread(call):
    """Runs `call` on a new thread; returns ("value", result) or ("error", exception)."""
    outcome = []

    def target():
        try:
            outcome.append(("value", call()))
        except BaseException as error:  # InternalFailure is not an Exception
            outcome.append(("error", error))

    thread = threading.Thread(target=target)
    thread.start()
    thread.join()
    # Popping breaks the cycle error -> traceback -> frame -> outcome -> error, which the
    # collector could otherwise free on some other thread, dropping objects bound to this one.
    return outcome.pop()


def internal_failure_class():
    """The class of internal failures, reached the only way Python can: by provoking one."""
    try:
        Formula.eventually(-1.0, 1.0, Formula.true_())
    except BaseException as error:
        return type(error)
    raise AssertionError("a negative bound did not fail")

