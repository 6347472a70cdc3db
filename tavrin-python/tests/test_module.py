import tavrin_python


def test_version():
    assert tavrin_python.__version__ == "0.2.1"
