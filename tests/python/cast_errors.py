"""The binding library's cast error, as the record tests expect it."""

CAST_ERROR_START = "Unable to cast Python instance of type "


def assert_cast_error(test, call, type_text):
    """call() raises RuntimeError whose text names type_text as the refused type."""
    with test.assertRaises(RuntimeError) as raised:
        call()
    message = str(raised.exception)
    test.assertTrue(message.startswith(CAST_ERROR_START + type_text), message)
