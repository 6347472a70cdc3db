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


def builds(*texts):
    """Whether monitors over these formula texts can be built in this build of the library."""
    from tavrin_python import Monitor, parse_formula
    try:
        for text in texts:
            Monitor(parse_formula(text))
    except BaseException:
        return False
    return True


def needs(*texts):
    """Skips a test until the operators of these formula texts are in the library."""
    import pytest
    return pytest.mark.skipif(not builds(*texts), reason="operator not in this build yet")
