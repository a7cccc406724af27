-- Headless Neovim (0.7) as the editor: its own LSP client drives the
-- zbcheck language server. Run by nvim-test.sh with
--   ZB_SERVER   the server's command, words separated by "|"
--   ZB_WORK     a folder with copies of the fixtures
--   ZB_ENCODING "utf-16" (the client's default) or "utf-8"
-- Writes each failure to standard error and quits with status 1 on any.

local failures = 0
local function check(ok, what)
  if not ok then
    failures = failures + 1
    io.stderr:write("FAIL: " .. what .. "\n")
  else
    io.stderr:write("ok: " .. what .. "\n")
  end
end

local cmd = vim.split(os.getenv("ZB_SERVER"), "|", { plain = true })
local work = os.getenv("ZB_WORK")
local encoding = os.getenv("ZB_ENCODING") or "utf-16"

local capabilities = vim.lsp.protocol.make_client_capabilities()
if encoding == "utf-8" then
  capabilities.general = { positionEncodings = { "utf-8" } }
  capabilities.offsetEncoding = { "utf-8" }
end
local client_id = vim.lsp.start_client({
  name = "zbcheck",
  cmd = cmd,
  root_dir = work,
  capabilities = capabilities,
  offset_encoding = encoding,
})
check(client_id ~= nil, "the server starts")

local function open(name)
  vim.cmd("edit " .. vim.fn.fnameescape(work .. "/" .. name))
  local buf = vim.api.nvim_get_current_buf()
  vim.lsp.buf_attach_client(buf, client_id)
  return buf
end

local function wait_for(buf, test, what)
  local ok = vim.wait(20000, function() return test(vim.diagnostic.get(buf)) end, 50)
  if not ok then
    io.stderr:write("  diagnostics: " .. vim.inspect(vim.diagnostic.get(buf)) .. "\n")
  end
  check(ok, what)
  return vim.diagnostic.get(buf)
end

local function find(diagnostics, code)
  for _, d in ipairs(diagnostics) do
    if d.code == code then return d end
  end
end

local function request(buf, method, params)
  local answers = vim.lsp.buf_request_sync(buf, method, params, 20000) or {}
  local a = answers[client_id]
  return a and a.result
end

local client = vim.lsp.get_client_by_id(client_id)

-- near.zb: a near miss after "café 😀": the client turns the server's
-- positions into byte columns of its buffer, so they must be right.
local buf = open("near.zb")
local line = vim.api.nvim_buf_get_lines(buf, 1, 2, false)[1]
local at = line:find("Func Console", 1, true) - 1
local ds = wait_for(buf, function(d) return find(d, "ZB001") ~= nil end, "diagnostics for near.zb")
local d = find(ds, "ZB001")
check(d and d.lnum == 1 and d.col == at and d.end_lnum == 1 and d.end_col == at + #"Func Console",
      "ZB001 on line 2 over \"Func Console\" (bytes " .. at .. " to " .. (at + 12) .. "): " .. vim.inspect(d))
check(d and d.source == "zbcheck" and d.severity == vim.diagnostic.severity.WARN, "source and severity")
local z14 = find(ds, "ZB014")
local cafe = line:find("é", 1, true) - 1
check(z14 and z14.col == cafe and z14.end_col == cafe + 2, "ZB014 over the two bytes of \"é\": " .. vim.inspect(z14))

-- Hover over the directive and over the finding.
local hover = request(buf, "textDocument/hover",
  { textDocument = { uri = vim.uri_from_bufnr(buf) }, position = { line = 2, character = 5 } })
local text = hover and hover.contents and hover.contents.value or ""
check(text:find("opens a window captioned \"Hello\"", 1, true) ~= nil, "hover over func window.new: " .. text)
hover = request(buf, "textDocument/hover", vim.lsp.util.make_position_params())
vim.api.nvim_win_set_cursor(0, { 2, at + 2 })
hover = request(buf, "textDocument/hover", vim.lsp.util.make_position_params(0, client.offset_encoding))
text = hover and hover.contents and hover.contents.value or ""
check(text:find("^%*%*ZB001%*%*") ~= nil, "hover over the finding explains ZB001: " .. text)

-- Edit: a line added above, and the finding follows.
vim.api.nvim_buf_set_lines(buf, 0, 0, false, { "// one more line" })
ds = wait_for(buf, function(x) local f = find(x, "ZB001") return f and f.lnum == 2 end,
              "the finding follows a line added above")

-- The quick fix: an edit of exactly "Func Console".
vim.api.nvim_win_set_cursor(0, { 3, at })
local params = vim.lsp.util.make_range_params(0, client.offset_encoding)
params.context = { diagnostics = {} }
local actions = request(buf, "textDocument/codeAction", params) or {}
local fix, silence
for _, a in ipairs(actions) do
  if a.title:find("^Fix: ") and a.diagnostics[1].code == "ZB001" then fix = a end
  if a.title == "Silence ZB014 on this line" then silence = a end
end
check(fix ~= nil, "a quick fix for ZB001: " .. vim.inspect(actions))
if fix then
  vim.lsp.util.apply_workspace_edit(fix.edit, client.offset_encoding)
  local fixed = vim.api.nvim_buf_get_lines(buf, 2, 3, false)[1]
  check(fixed == 'window.text = "café 😀" func console', "the fix applied: " .. fixed)
  wait_for(buf, function(x) return find(x, "ZB001") == nil end, "ZB001 gone after the fix")
end
check(silence ~= nil, "an action that silences ZB014")
if silence then
  vim.lsp.util.apply_workspace_edit(silence.edit, client.offset_encoding)
  local silenced = vim.api.nvim_buf_get_lines(buf, 2, 3, false)[1]
  check(silenced:find("// zbcheck: ignore ZB014$") ~= nil, "the comment added: " .. silenced)
  wait_for(buf, function(x) return find(x, "ZB014") == nil and #x > 0 or (#x == 0 and find(x, "ZB014") == nil) end,
           "ZB014 silenced")
end

-- Windows-1252 files: Neovim reads ansi.zb with the latin1 fallback, and
-- ansi-crlf.zb also as "dos", giving the text with LF; the server checks
-- the bytes on disk, so no ZB014, and columns count characters.
local function check_ansi(name, option, value, what)
  local b = open(name)
  check(vim.bo[b][option] == value, "Neovim read " .. name .. " with " .. option .. " " .. value .. ": " .. vim.bo[b][option])
  local line = vim.api.nvim_buf_get_lines(b, 1, 2, false)[1]
  local at = line:find("Func Console", 1, true) - 1
  local found = wait_for(b, function(x) return find(x, "ZB001") ~= nil end, "diagnostics for " .. name)
  check(find(found, "ZB014") == nil, "no ZB014 for " .. what .. ": " .. vim.inspect(found))
  local z = find(found, "ZB001")
  check(z and z.lnum == 1 and z.col == at and z.end_col == at + 12,
        "ZB001 columns after \"é\" in " .. what .. ": " .. vim.inspect(z))
end
check_ansi("ansi.zb", "fileencoding", "latin1", "a Windows-1252 file")
check_ansi("ansi-crlf.zb", "fileformat", "dos", "a Windows-1252 file with CR LF")

vim.lsp.stop_client(client_id)
vim.wait(5000, function() return vim.lsp.get_client_by_id(client_id) == nil end, 50)
io.stderr:write(string.format("%s (%s): %d failure(s)\n", table.concat(cmd, " "), encoding, failures))
vim.cmd(failures == 0 and "qall!" or "cquit!")
