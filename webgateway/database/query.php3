<?php
// Keelwick gateway: runs one SQL statement, sent as a form POST, against the
// MySQL server behind this web host and answers in Keelwick's reply grammar:
//
//   failure:  a first line "Error: <description>"
//   success:  "ok!" LF; for a result, the column names, then one line per row;
//             every field is followed by TAB, every line by LF; NULL is empty.
//
// A client that sends the request header "X-Keelwick-Reply: 2" gets the
// extended reply, marked by the same response header: every name and value
// escaped as MySQL's SELECT ... INTO OUTFILE writes it (\\ \t \n \r \0, and
// \N for NULL), so any value is carried and NULL is told from empty text; a
// last line "end! <row count>" after the rows, so a reply that ends early is
// known; and for a statement, the number of affected rows on the line after
// "ok!". Clients that do not send the header get the grammar above.
//
// A client that also sends "X-Keelwick-Reply-Max: 3" gets reply 3, marked
// "X-Keelwick-Reply: 3": reply 2, before which (and between whose rows) may
// stand lines "wait!", which the client skips. The statement then runs
// without blocking the script, and while MySQL works on it a "wait!" line
// goes out every keep_alive seconds (config.php, default 5), so that a web
// server, proxy or CDN that ends a request silent for longer keeps waiting.
// The offer takes a header of its own because a gateway that knows only
// reply 2 looks for exactly "2".
//
// A client that sends "X-Keelwick-Keep-Alive-Ms: N" with reply 3 (the
// application does for every statement that changes data) wants to be heard
// at once when it cancels: the keep-alive line then goes out every N
// milliseconds (at least 100, at most keep_alive seconds), since only a line
// that cannot be written tells PHP that the client has gone; and the headers
// go out before the statement runs, with "X-Keelwick-Connection: <id>", the
// MySQL connection that runs it, so that a client that cancelled can ask the
// server whether its statement has ended.
//
// The HTTP Basic credentials are the MySQL login, so MySQL itself checks every
// user; this script holds no password of its own. Deploy it behind HTTPS only:
// the password travels with every request.
//
// Why the plain reply is spooled before it is sent: a value holding TAB, CR or LF
// cannot be carried by the grammar, and the client reads every line after the
// header as a row. If rows were sent as they arrive, a bad value met late in a
// large result could only end the reply after good rows had gone out, and the
// client would take a cut-short result for a whole one (HTTP/1.0 without a
// length ends at connection close either way). So rows are read unbuffered
// from MySQL (memory stays flat) into a spool that lives in memory up to
// SPOOL_MEMORY bytes and in a temporary file beyond; only when the last row
// has been read without fault is the reply sent, with its Content-Length, so
// a transfer that breaks off is also visible to the client. A bad value, or
// an error while rows are read, gives a clean "Error: " reply instead.
//
// The extended reply needs no spool: every value can be carried, a failure
// met after rows went out is told in-band by an "Error: " line in place of a
// row, and a reply that breaks off lacks its last line. So its rows go out as
// MySQL produces them, and neither the gateway nor the client holds the whole
// result.

// What PHP wrote before this script ran (a startup warning, with display_errors
// on in php.ini) would come before the reply and spoil it. While it is still
// in the output buffer it is dropped here; once it has gone out, the client
// can only tell the operator (the README's checklist says how to find it).
if (ob_get_level() > 0 && ob_get_length() > 0) {
    ob_clean();
}
ini_set('display_errors', '0');
ini_set('html_errors', '0');
ini_set('zlib.output_compression', '0');
// Warnings stay out of replies and logs (a failed login's warning names the
// user); fatal errors still reach the server's log.
error_reporting(E_ERROR | E_PARSE | E_CORE_ERROR | E_COMPILE_ERROR);
mysqli_report(MYSQLI_REPORT_OFF);

const SPOOL_MEMORY = 8 * 1024 * 1024;
const CHUNK_BYTES = 65536;
const AUTH_REALM = 'Keelwick gateway';
const EXTENDED_HEADER = 'X-Keelwick-Reply';
const EXTENDED_VERSION = '2';
const KEEP_ALIVE_VERSION = '3';
const KEEP_ALIVE_SECONDS = 5;
const ALIVE_CHECK_HEADER = 'X-Keelwick-Keep-Alive-Ms';
const ALIVE_CHECK_LEAST_MS = 100;
const CONNECTION_HEADER = 'X-Keelwick-Connection';

$keelwick_replied = false;
// True while the rows of an extended reply are going out.
$keelwick_streaming = false;

// A fatal error (time or memory limit) before the reply went out would
// otherwise leave an empty body, which the client shows as a blank error.
register_shutdown_function(function () {
    global $keelwick_replied, $keelwick_streaming;
    $error = error_get_last();
    if ($keelwick_streaming && $error !== null && ($error['type'] & (E_ERROR | E_CORE_ERROR | E_COMPILE_ERROR))) {
        // Rows have gone out already, always in whole lines: the failure takes the place of the next row.
        echo "Error: The gateway stopped: ", str_replace(["\r", "\n"], ' ', $error['message']), "\n";
        return;
    }
    if ($keelwick_replied || headers_sent() || $error === null
        || !($error['type'] & (E_ERROR | E_CORE_ERROR | E_COMPILE_ERROR))) {
        return;
    }
    while (ob_get_level() > 0) {
        ob_end_clean();
    }
    keelwick_headers(200);
    // PHP has put a status line of 500 in place by now, which http_response_code() alone does not
    // replace; only a status line of our own does.
    $protocol = $_SERVER['SERVER_PROTOCOL'] ?? '';
    header((preg_match('#^HTTP/\d\.\d$#', $protocol) ? $protocol : 'HTTP/1.0') . ' 200 OK', true, 200);
    echo 'Error: The gateway stopped: ', str_replace(["\r", "\n"], ' ', $error['message']), "\n";
});

function keelwick_extended()
{
    return trim((string) ($_SERVER['HTTP_X_KEELWICK_REPLY'] ?? '')) === EXTENDED_VERSION;
}

// The reply a client reads: '3' (keep-alive lines), '2' (the extended reply) or '' (the plain grammar).
function keelwick_reply_version()
{
    $newest = trim((string) ($_SERVER['HTTP_X_KEELWICK_REPLY_MAX'] ?? ''));
    // The asynchronous query is mysqlnd's; without it the client gets reply 2, which it reads as well.
    if (keelwick_extended() && ctype_digit($newest) && (int) $newest >= (int) KEEP_ALIVE_VERSION
        && defined('MYSQLI_ASYNC') && function_exists('mysqli_poll')) {
        return KEEP_ALIVE_VERSION;
    }
    return keelwick_extended() ? EXTENDED_VERSION : '';
}

// The keep-alive interval in milliseconds that the client asks for (X-Keelwick-Keep-Alive-Ms), within
// ALIVE_CHECK_LEAST_MS and the gateway's own interval; null when it asks for none.
function keelwick_alive_check_ms($seconds)
{
    $asked = trim((string) ($_SERVER['HTTP_X_KEELWICK_KEEP_ALIVE_MS'] ?? ''));
    if ($asked === '' || !ctype_digit($asked) || strlen($asked) > 9) {
        return null;
    }
    return max(ALIVE_CHECK_LEAST_MS, min((int) $asked, $seconds * 1000));
}

// The headers and the first keep-alive line of reply 3, pushed out at once; from then on a failure can
// only be told in the body, which the "Error: " line does.
function keelwick_start_alive_reply($db)
{
    global $keelwick_replied, $keelwick_streaming;
    $keelwick_replied = true;
    keelwick_headers(200);
    header(EXTENDED_HEADER . ': ' . KEEP_ALIVE_VERSION);
    header(CONNECTION_HEADER . ': ' . (int) $db->thread_id);
    while (ob_get_level() > 0) {
        ob_end_flush();
    }
    // A fatal error from here on is told in-band, as during a stream of rows.
    $keelwick_streaming = true;
    echo "wait!\n";
    flush();
}

// Ends the statement of $db, whose client has gone, with KILL QUERY over a second connection of the same
// login. When that cannot be done (the account's connection limit, most often), the statement runs on to
// its end, and whether it changed anything is known to nobody: the web server's error log says so, as the
// only witness an operator can ask. The login is not named there.
function keelwick_kill_abandoned($db, array $config, array $credentials)
{
    $id = (int) $db->thread_id;
    $reason = '';
    $killer = mysqli_init();
    if ($killer === false) {
        $reason = 'the MySQL client library could not be initialised';
    } elseif (!@$killer->real_connect(
        $config['host'] === '' ? null : $config['host'],
        $credentials[0],
        $credentials[1],
        null,
        $config['port'] > 0 ? $config['port'] : null,
        $config['socket'] === '' ? null : $config['socket']
    )) {
        $errno = mysqli_connect_errno();
        $reason = $errno === 1226 ? 'the account has reached its connection limit (max_user_connections, MySQL error 1226)'
            : ($errno === 1040 ? 'the server has too many connections (MySQL error 1040)'
            : 'a second connection was refused (MySQL error ' . $errno . ')');
    } elseif (!$killer->query('KILL QUERY ' . $id)) {
        $reason = 'the server refused it (MySQL error ' . (int) $killer->errno . ')';
    }
    if ($killer !== false) {
        @$killer->close();
    }
    if ($reason !== '') {
        error_log('Keelwick gateway: the client went away while MySQL connection ' . $id . ' ran its statement,'
            . ' and KILL QUERY could not be sent: ' . $reason . '. The statement runs on to its end; whether it'
            . ' changed anything is unknown to the client.');
        return;
    }
    // The connection closes only once the statement has ended, so that a client that asks the server
    // about this connection never finds it closed while its statement still runs.
    for ($i = 0; $i < 50; ++$i) {
        $read = $errors = $rejected = [$db];
        if (mysqli_poll($read, $errors, $rejected, 0, 200000) !== 0) {
            @$db->reap_async_query();
            break;
        }
    }
}

// Runs the statement as mysqli_query does, but without blocking: until MySQL has an answer, a line
// "wait!" goes out every $seconds (or every $aliveMs milliseconds when the client asked for that), pushed
// through PHP's output buffers and the web server's (X-Accel-Buffering: no for nginx). The headers go out
// with the first such line; from then on a failure can only be told in the body, which the "Error: " line
// does.
//
// A client that has gone away (a Cancel, its own time-out) is seen when a line cannot be written; its
// statement is then ended with KILL QUERY, since MySQL would otherwise go on with it, for minutes, for
// nobody, and a Delete cancelled while it waited on a lock would still delete once the lock went.
function keelwick_query_alive($db, $sql, $seconds, $aliveMs, array $config, array $credentials)
{
    global $keelwick_streaming;
    ignore_user_abort(true);
    $waiting = false;
    if ($aliveMs !== null) {
        keelwick_start_alive_reply($db);
        $waiting = true;
    }
    if (!$db->query($sql, MYSQLI_ASYNC | MYSQLI_USE_RESULT)) {
        return false;
    }
    $pollSeconds = $aliveMs === null ? $seconds : intdiv($aliveMs, 1000);
    $pollMicros = $aliveMs === null ? 0 : ($aliveMs % 1000) * 1000;
    while (true) {
        $read = $errors = $rejected = [$db];
        $ready = mysqli_poll($read, $errors, $rejected, $pollSeconds, $pollMicros);
        if ($ready === false || $ready > 0 || count($errors) > 0 || count($rejected) > 0) {
            break;
        }
        if (!$waiting) {
            $waiting = true;
            keelwick_start_alive_reply($db);
        } else {
            echo "wait!\n";
            flush();
        }
        if (connection_aborted()) {
            keelwick_kill_abandoned($db, $config, $credentials);
            $keelwick_streaming = false;
            exit;
        }
    }
    ignore_user_abort(false);
    $keelwick_streaming = false;
    return $db->reap_async_query();
}

function keelwick_headers($status)
{
    header_remove('X-Powered-By');
    http_response_code($status);
    // The body depends on the request header; a cache between must not mix the two.
    header('Vary: ' . EXTENDED_HEADER . ', ' . EXTENDED_HEADER . '-Max, ' . ALIVE_CHECK_HEADER);
    if (keelwick_reply_version() === KEEP_ALIVE_VERSION) {
        // Keep-alive lines and rows must reach the client as they are written, not when nginx's buffer fills.
        header('X-Accel-Buffering: no');
    }
    header('Content-Type: text/plain; charset=utf-8');
    header('Cache-Control: no-store');
    header('X-Content-Type-Options: nosniff');
}

// Ends the request with one "Error: " line. Text from MySQL may hold line
// breaks; they are folded so the description stays on the first line.
function keelwick_fail($text, $status = 200)
{
    global $keelwick_replied;
    $keelwick_replied = true;
    while (ob_get_level() > 0) {
        ob_end_clean();
    }
    keelwick_headers($status);
    if ($status === 401) {
        header('WWW-Authenticate: Basic realm="' . AUTH_REALM . '"');
    } elseif ($status === 405) {
        header('Allow: POST');
    }
    $body = 'Error: ' . str_replace(["\r\n", "\r", "\n"], ' ', $text) . "\n";
    header('Content-Length: ' . strlen($body));
    echo $body;
    exit;
}

// PHP fills PHP_AUTH_USER under mod_php and the built-in server; under CGI or
// FPM the header reaches the script only as (REDIRECT_)HTTP_AUTHORIZATION
// when the web server is told to pass it on.
function keelwick_credentials()
{
    if (isset($_SERVER['PHP_AUTH_USER'])) {
        return [(string) $_SERVER['PHP_AUTH_USER'], (string) ($_SERVER['PHP_AUTH_PW'] ?? '')];
    }
    foreach (['HTTP_AUTHORIZATION', 'REDIRECT_HTTP_AUTHORIZATION'] as $key) {
        $value = $_SERVER[$key] ?? '';
        if (!is_string($value) || !preg_match('/^\s*Basic\s+([A-Za-z0-9+\/=]+)\s*$/i', $value, $m)) {
            continue;
        }
        $pair = base64_decode($m[1], true);
        if ($pair === false || strpos($pair, ':') === false) {
            continue;
        }
        return explode(':', $pair, 2);
    }
    return null;
}

// The settings of config.php beside this script, over PHP's mysqli defaults. A setting of the wrong kind
// ends the request: an allow-list that is not understood must not be taken for no allow-list.
function keelwick_config()
{
    $config = [
        'host' => (string) ini_get('mysqli.default_host'),
        'port' => (int) ini_get('mysqli.default_port'),
        'socket' => (string) ini_get('mysqli.default_socket'),
        'users' => null,
        'clients' => null,
        'keep_alive' => KEEP_ALIVE_SECONDS,
    ];
    $file = __DIR__ . '/config.php';
    if (is_file($file)) {
        // A syntax error in the file would otherwise end the request with an empty 500.
        try {
            $local = include $file;
        } catch (\Throwable $e) {
            keelwick_fail('The gateway\'s config.php cannot be used: ' . $e->getMessage()
                . ' on line ' . $e->getLine() . '.');
        }
        if (!is_array($local)) {
            keelwick_fail('The gateway\'s config.php does not return an array.');
        }
        foreach (['host', 'port', 'socket'] as $key) {
            if (array_key_exists($key, $local)) {
                $config[$key] = $key === 'port' ? (int) $local[$key] : (string) $local[$key];
            }
        }
        if (array_key_exists('keep_alive', $local)) {
            $seconds = $local['keep_alive'];
            if (!is_int($seconds) || $seconds < 1) {
                keelwick_fail('The gateway\'s config.php names \'keep_alive\' but not as whole seconds (1 or more).');
            }
            $config['keep_alive'] = $seconds;
        }
        foreach (['users', 'clients'] as $key) {
            if (!array_key_exists($key, $local)) {
                continue;
            }
            $list = $local[$key];
            if (!is_array($list) || count(array_filter($list, 'is_string')) !== count($list)) {
                keelwick_fail('The gateway\'s config.php names \'' . $key . '\' but not as a list of texts.');
            }
            $config[$key] = array_values($list);
        }
    }
    return $config;
}

// The statement guard. mysqli_query runs one statement, but a compound statement (BEGIN NOT ATOMIC ...
// END, IF, CASE, LOOP, REPEAT, WHILE, FOR) and EXECUTE IMMEDIATE are one statement to the parser that
// run several, and SET STATEMENT ... FOR runs whichever statement follows it. The guard reads the text
// the way the server's lexer does, because every difference between the two is a way around it: a
// comment the guard took for text hides nothing, but text the guard took for a comment (or for a
// quoted string) is a statement it never looked at.
//
// What the server does, checked against MariaDB 10.11 (the tests hold the spellings):
// - Blanks are TAB, LF, VT, FF, CR and space; no other byte.
// - "#" and "-- " open a comment to the next LF (a CR or a NUL does not end it). The byte after "--"
//   may be any control byte, DEL (0x7F) included, or the end of the text.
// - "/*!" and "/*M!" open an executable comment. Five digits after it (six when a sixth follows) are a
//   version: the comment's text runs when the server is at least that version (and, without M, the
//   version lies outside MySQL 5.7's 50700 to 99999), else the whole comment is skipped, a nested
//   "/* */" inside it included. With fewer than five digits the text always runs. "*/" ends it.
// - Other "/*" comments ("/*+", "/*m!") end at the first "*/" and do not nest.
// - Strings in '' and "" take backslash escapes (the gateway removes NO_BACKSLASH_ESCAPES) and doubled
//   quotes; `names` take doubled backquotes only. Under ANSI_QUOTES "" quotes a name, so the guard
//   reads the text both ways and refuses it when either reading finds a compound statement.

// The next token from byte $i on, or null at the end: ['w', lower-cased word], ['n'] a quoted name,
// ['s'] a string, or ['p', byte] for any other byte.
function keelwick_token($sql, &$i, array $lexer)
{
    $n = strlen($sql);
    while ($i < $n) {
        $c = $sql[$i];
        if (strpos(" \t\n\v\f\r", $c) !== false) {
            ++$i;
        } elseif ($c === '#' || ($c === '-' && substr($sql, $i, 2) === '--'
            && ($i + 2 >= $n || ord($sql[$i + 2]) <= 32 || ord($sql[$i + 2]) === 127))) {
            $end = strpos($sql, "\n", $i);
            $i = $end === false ? $n : $end + 1;
        } elseif ($c === '/' && substr($sql, $i, 2) === '/*') {
            if (preg_match('/\/\*(M?)!/A', $sql, $m, 0, $i)) {
                $i += strlen($m[0]);
                if (preg_match('/[0-9]{5,6}/A', $sql, $v, 0, $i)) {
                    $version = (int) $v[0];
                    $runs = $version <= $lexer['version']
                        && ($m[1] === 'M' || $version < 50700 || $version > 99999);
                    $i += strlen($v[0]);
                    if (!$runs) {
                        keelwick_skip_comment($sql, $i, 1);
                    }
                }
            } else {
                $i += 2;
                keelwick_skip_comment($sql, $i, 0);
            }
        } elseif ($c === '*' && substr($sql, $i, 2) === '*/') {
            $i += 2;
        } elseif ($c === '`' || ($c === '"' && $lexer['ansi_quotes'])) {
            keelwick_skip_quoted($sql, $i, $c, false);
            return ['n'];
        } elseif ($c === "'" || $c === '"') {
            keelwick_skip_quoted($sql, $i, $c, true);
            return ['s'];
        } elseif (preg_match('/[A-Za-z0-9_$\x80-\xff]+/A', $sql, $m, 0, $i)) {
            $i += strlen($m[0]);
            return ['w', strtolower($m[0])];
        } else {
            ++$i;
            return ['p', $c];
        }
    }
    return null;
}

// Passes over the rest of a comment whose opening has been read, up to and with its "*/"; a "/*"
// inside it opens a nested one while $nesting allows.
function keelwick_skip_comment($sql, &$i, $nesting)
{
    $n = strlen($sql);
    while ($i < $n) {
        $two = substr($sql, $i, 2);
        if ($nesting > 0 && $two === '/*') {
            $i += 2;
            keelwick_skip_comment($sql, $i, $nesting - 1);
        } elseif ($two === '*/') {
            $i += 2;
            return;
        } else {
            ++$i;
        }
    }
}

// Passes over a quoted string or name that starts at byte $i.
function keelwick_skip_quoted($sql, &$i, $quote, $backslash)
{
    $n = strlen($sql);
    for (++$i; $i < $n; ++$i) {
        $c = $sql[$i];
        if ($backslash && $c === '\\') {
            ++$i;
        } elseif ($c === $quote) {
            if ($i + 1 < $n && $sql[$i + 1] === $quote) {
                ++$i;
            } else {
                ++$i;
                return;
            }
        }
    }
}

function keelwick_is_word($token, $word)
{
    return $token !== null && $token[0] === 'w' && $token[1] === $word;
}

// Whether the statement that starts at byte $i runs several. Only as many tokens are read as the
// decision needs, so a large statement costs no more than a small one.
function keelwick_compound_from($sql, $i, array $lexer)
{
    // Each round reads one statement's start; SET STATEMENT ... FOR goes round again for the statement
    // it runs.
    while (true) {
        $first = keelwick_token($sql, $i, $lexer);
        $second = keelwick_token($sql, $i, $lexer);
        if ($first === null) {
            return false;
        }
        // A label ("name:") stands only before a compound statement; "<<name>>" is one in Oracle mode.
        if ($first[0] !== 's' && $second !== null && $second[0] === 'p' && $second[1] === ':') {
            return true;
        }
        if ($first === ['p', '<'] && $second === ['p', '<']) {
            return true;
        }
        if ($first[0] !== 'w') {
            return false;
        }
        switch ($first[1]) {
            case 'if':
            case 'case':
            case 'loop':
            case 'repeat':
            case 'while':
            case 'for':
            case 'declare':
                return true;
            case 'begin':
                // BEGIN and BEGIN WORK open a transaction; anything else after BEGIN is a block (NOT
                // ATOMIC, or an anonymous block in Oracle mode).
                return $second !== null && !keelwick_is_word($second, 'work');
            case 'execute':
                return keelwick_is_word($second, 'immediate');
            case 'set':
                if (!keelwick_is_word($second, 'statement')) {
                    return false;
                }
                // The statement it runs follows the first FOR outside parentheses.
                $depth = 0;
                while (($token = keelwick_token($sql, $i, $lexer)) !== null) {
                    if ($token === ['p', '(']) {
                        ++$depth;
                    } elseif ($token === ['p', ')']) {
                        --$depth;
                    } elseif ($depth <= 0 && keelwick_is_word($token, 'for')) {
                        continue 3;
                    }
                }
                return false;
        }
        return false;
    }
}

// Whether the text is a statement that runs several (see the guard's notes above), as the server that
// $db is connected to reads it.
function keelwick_compound($sql, $db)
{
    $version = (int) $db->server_version;
    foreach ([false, true] as $ansiQuotes) {
        if (keelwick_compound_from($sql, 0, ['version' => $version, 'ansi_quotes' => $ansiQuotes])) {
            return true;
        }
    }
    return false;
}

// Whether a client address lies in an entry of the clients list: one address, or an address and a
// prefix length (192.0.2.0/24, 2001:db8::/32). IPv4 addresses that arrive mapped into IPv6 count as IPv4.
function keelwick_address_in($address, $entry)
{
    $unmap = function ($packed) {
        if ($packed !== false && strlen($packed) === 16
            && substr($packed, 0, 12) === str_repeat("\0", 10) . "\xff\xff") {
            return substr($packed, 12);
        }
        return $packed;
    };
    $bits = null;
    if (strpos($entry, '/') !== false) {
        list($entry, $bits) = explode('/', $entry, 2);
        if (!ctype_digit($bits)) {
            return false;
        }
        $bits = (int) $bits;
    }
    $a = $unmap(@inet_pton($address));
    $b = $unmap(@inet_pton(trim($entry)));
    if ($a === false || $b === false || strlen($a) !== strlen($b)) {
        return false;
    }
    $max = strlen($a) * 8;
    if ($bits === null) {
        $bits = $max;
    }
    if ($bits > $max) {
        return false;
    }
    $whole = intdiv($bits, 8);
    if (substr($a, 0, $whole) !== substr($b, 0, $whole)) {
        return false;
    }
    $rest = $bits % 8;
    if ($rest === 0) {
        return true;
    }
    $mask = (0xFF << (8 - $rest)) & 0xFF;
    return (ord($a[$whole]) & $mask) === (ord($b[$whole]) & $mask);
}

// Bytes of a php.ini size such as "8M".
function keelwick_ini_bytes($text)
{
    $text = trim((string) $text);
    $number = (int) $text;
    switch (strtoupper(substr($text, -1))) {
        case 'G':
            return $number * 1024 * 1024 * 1024;
        case 'M':
            return $number * 1024 * 1024;
        case 'K':
            return $number * 1024;
    }
    return $number;
}

// One row (or the names) in the extended reply, each value escaped on its own.
function keelwick_escaped_line(array $fields)
{
    static $escapes = ["\\" => '\\\\', "\t" => '\\t', "\n" => '\\n', "\r" => '\\r', "\0" => '\\0'];
    $line = '';
    foreach ($fields as $value) {
        if ($value === null) {
            $line .= "\\N\t";
        } else {
            $value = (string) $value;
            $line .= (strpbrk($value, "\\\t\n\r\0") === false ? $value : strtr($value, $escapes)) . "\t";
        }
    }
    return $line;
}

// The index of a field that cannot be carried, or null when the row is sound.
// A sound line holds exactly one TAB per field and no CR or LF; only a line
// that fails this is taken apart, so the common case costs two scans of it.
function keelwick_fault($line, array $fields, $columns)
{
    if (substr_count($line, "\t") === $columns && strpbrk($line, "\r\n") === false) {
        return null;
    }
    foreach ($fields as $i => $value) {
        if ($value !== null && strpbrk((string) $value, "\t\r\n") !== false) {
            return $i;
        }
    }
    return 0;
}

// Sends a result in the extended reply as MySQL produces it, in blocks of
// CHUNK_BYTES, and ends the request. A failure met after the header has gone
// out takes the place of the next row as an "Error: " line, which no row can
// look like (a row line holds a TAB); the last line "end! <rows>" is written
// only after the last row was read without fault.
//
// This loop sets the pace of large results, and almost no value holds a byte
// to escape. So each row is written into the block as it comes, a NULL as \N,
// without looking at its values; the block is then checked as a whole by a few
// scans in C (a backslash only per NULL, a TAB only per field, an LF only per
// row, no CR or NUL). Only a block that fails is written again from its rows,
// kept until then, with every value escaped; either way the block is the same.
function keelwick_stream($db, $result, array $names)
{
    global $keelwick_replied, $keelwick_streaming;
    $keelwick_replied = true;
    keelwick_headers(200);
    header(EXTENDED_HEADER . ': ' . keelwick_reply_version());
    while (ob_get_level() > 0) {
        ob_end_flush();
    }
    $keelwick_streaming = true;
    $columns = count($names);
    // The head goes out with the first block, as one write.
    $head = "ok!\n" . keelwick_escaped_line($names) . "\n";
    $row = 0;
    $block = '';
    $rows = [];
    $nulls = 0;
    do {
        $fields = $result->fetch_row();
        $more = $fields !== null && $fields !== false;
        if ($more) {
            $rows[] = $fields;
            foreach ($fields as $value) {
                if ($value === null) {
                    $block .= "\\N\t";
                    ++$nulls;
                } else {
                    $block .= $value . "\t";
                }
            }
            $block .= "\n";
        }
        if (!$more || strlen($block) >= CHUNK_BYTES) {
            $lines = count($rows);
            if (substr_count($block, '\\') !== $nulls || substr_count($block, "\t") !== $lines * $columns
                || substr_count($block, "\n") !== $lines || strpbrk($block, "\r\0") !== false) {
                $block = '';
                foreach ($rows as $fields) {
                    $block .= keelwick_escaped_line($fields) . "\n";
                }
            }
            $row += $lines;
            if ($more) {
                echo $head, $block;
                flush();
                $head = '';
                $block = '';
            }
            $rows = [];
            $nulls = 0;
        }
    } while ($more);
    // An unbuffered read that breaks off (server gone, statement killed) ends
    // like a normal end of rows; only the error number tells them apart.
    if ($db->errno !== 0) {
        $block .= 'Error: ' . str_replace(["\r\n", "\r", "\n"], ' ', $db->error) . "\n";
    } else {
        $block .= 'end! ' . $row . "\n";
    }
    $result->free();
    $db->close();
    echo $head, $block;
    $keelwick_streaming = false;
    exit;
}

if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') {
    keelwick_fail('The gateway accepts only POST requests.', 405);
}

// The allow-lists come before any login, so that an address or a user
// name that is not on them never gets a MySQL password tried.
$config = keelwick_config();
if ($config['clients'] !== null) {
    $address = (string) ($_SERVER['REMOTE_ADDR'] ?? '');
    $allowed = false;
    foreach ($config['clients'] as $entry) {
        $allowed = $allowed || keelwick_address_in($address, $entry);
    }
    if (!$allowed) {
        keelwick_fail('This client address may not use the gateway.', 403);
    }
}

// Nothing runs before the login is known: a client that negotiates
// authentication sends its first request without credentials.
$credentials = keelwick_credentials();
if ($credentials === null || $credentials[0] === '') {
    keelwick_fail('Authentication required', 401);
}
if ($config['users'] !== null && !in_array($credentials[0], $config['users'], true)) {
    keelwick_fail('This user may not log in through the gateway.', 403);
}

if (!isset($_POST['strsql']) || !is_string($_POST['strsql'])) {
    $length = (int) ($_SERVER['CONTENT_LENGTH'] ?? 0);
    $type = strtolower(trim(explode(';', (string) ($_SERVER['CONTENT_TYPE'] ?? ''))[0]));
    $limit = keelwick_ini_bytes(ini_get('post_max_size'));
    if ($length > 0 && $limit > 0 && $length > $limit) {
        keelwick_fail('The request body of ' . $length . ' bytes exceeds post_max_size ('
            . ini_get('post_max_size') . ') and was not read.');
    }
    if ($length > 0 && $type !== 'application/x-www-form-urlencoded' && $type !== 'multipart/form-data') {
        keelwick_fail('The request body is not a form: send it as application/x-www-form-urlencoded,'
            . ' with the SQL text in the field strsql.');
    }
    keelwick_fail('The request holds no SQL text (form field strsql).');
}
$sql = $_POST['strsql'];
$database = isset($_POST['databasename']) && is_string($_POST['databasename']) ? $_POST['databasename'] : '';

$db = mysqli_init();
if ($db === false) {
    keelwick_fail('The MySQL client library could not be initialised.');
}
if (!$db->real_connect(
    $config['host'] === '' ? null : $config['host'],
    $credentials[0],
    $credentials[1],
    null,
    $config['port'] > 0 ? $config['port'] : null,
    $config['socket'] === '' ? null : $config['socket']
)) {
    $errno = mysqli_connect_errno();
    // 1045: wrong user or password; 1698: an account that may not log in this way; 1862: an expired
    // password; 3118 (MySQL) and 4151 (MariaDB): a locked account. Each is a refused login.
    if (in_array($errno, [1045, 1698, 1862, 3118, 4151], true)) {
        keelwick_fail(mysqli_connect_error(), 401);
    }
    // No login has succeeded yet, so the client may be anyone: MySQL's words (an internal host name, the
    // web host's address) go to the web server's error log only.
    error_log('Keelwick gateway: cannot connect to the MySQL server: ' . (mysqli_connect_error() ?: 'error ' . $errno));
    keelwick_fail('The gateway cannot reach its MySQL server; the web server\'s error log says why.');
}

if (!$db->set_charset('utf8mb4')) {
    keelwick_fail($db->error);
}
// The client escapes quotes in values with backslashes; a session in which a
// backslash is an ordinary character would let a value end its own literal.
$mode = "SET SESSION sql_mode = TRIM(BOTH ',' FROM REPLACE(CONCAT(',', @@SESSION.sql_mode, ','),"
    . " ',NO_BACKSLASH_ESCAPES,', ','))";
if (!$db->query($mode)) {
    keelwick_fail($db->error);
}
if ($database !== '' && !$db->select_db($database)) {
    keelwick_fail($db->error);
}

// PHP refuses an empty text with an exception rather than MySQL's error.
if (trim($sql) === '') {
    keelwick_fail('Query was empty');
}
// mysqli_query runs exactly one statement; several separated by semicolons
// are a syntax error, never run one after another. A compound statement is
// one statement to the parser that runs several, so it is refused here.
if (keelwick_compound($sql, $db)) {
    keelwick_fail('The gateway runs one statement a request; a compound statement (BEGIN NOT ATOMIC, IF, CASE,'
        . ' LOOP, REPEAT, WHILE, FOR) or EXECUTE IMMEDIATE could run several, and is refused.');
}
$result = keelwick_reply_version() === KEEP_ALIVE_VERSION
    ? keelwick_query_alive($db, $sql, $config['keep_alive'], keelwick_alive_check_ms($config['keep_alive']),
        $config, $credentials)
    : $db->query($sql, MYSQLI_USE_RESULT);
if ($result === false) {
    keelwick_fail($db->error !== '' ? $db->error : 'The statement failed.');
}
$extended = keelwick_extended();
if ($result === true) {
    $keelwick_replied = true;
    keelwick_headers(200);
    $body = "ok!\n";
    if ($extended) {
        header(EXTENDED_HEADER . ': ' . keelwick_reply_version());
        $body .= max(0, (int) $db->affected_rows) . "\n";
    }
    header('Content-Length: ' . strlen($body));
    echo $body;
    exit;
}

$columns = $result->field_count;
$names = [];
foreach ($result->fetch_fields() as $i => $field) {
    if (!$extended && strpbrk($field->name, "\t\r\n") !== false) {
        keelwick_fail('The name of column ' . ($i + 1)
            . ' holds a tab, carriage return or line feed, which the gateway cannot carry.');
    }
    $names[] = $field->name;
}

if ($extended) {
    keelwick_stream($db, $result, $names);
}

$spool = fopen('php://temp/maxmemory:' . SPOOL_MEMORY, 'w+b');
if ($spool === false) {
    keelwick_fail('The gateway could not open a buffer for the reply.');
}
$buffer = "ok!\n" . implode("\t", $names) . "\t\n";
$size = 0;
$row = 0;
while (($fields = $result->fetch_row()) !== null && $fields !== false) {
    ++$row;
    $line = implode("\t", $fields) . "\t";
    $bad = keelwick_fault($line, $fields, $columns);
    if ($bad !== null) {
        keelwick_fail('The value of column \'' . $names[$bad] . '\' in row ' . $row
            . ' holds a tab, carriage return or line feed, which the gateway cannot carry.');
    }
    $buffer .= $line . "\n";
    if (strlen($buffer) >= CHUNK_BYTES) {
        if (fwrite($spool, $buffer) !== strlen($buffer)) {
            keelwick_fail('The gateway could not buffer the reply (temporary storage full?).');
        }
        $size += strlen($buffer);
        $buffer = '';
    }
}
// An unbuffered read that breaks off (server gone, statement killed) ends
// like a normal end of rows; only the error number tells them apart.
if ($db->errno !== 0) {
    keelwick_fail($db->error);
}
$result->free();
$db->close();

$keelwick_replied = true;
keelwick_headers(200);
header('Content-Length: ' . ($size + strlen($buffer)));
while (ob_get_level() > 0) {
    ob_end_flush();
}
if ($size > 0) {
    rewind($spool);
    while (!feof($spool)) {
        $chunk = fread($spool, 1 << 20);
        if ($chunk === false || $chunk === '') {
            break;
        }
        echo $chunk;
    }
}
echo $buffer;
fclose($spool);
