-- The Neovim snippet's check (nvim-snippet.sh), run in its work folder:
-- opening t.zb gets one ZB001 on line 2, or Neovim exits non-zero.
vim.cmd("edit t.zb")
vim.wait(20000, function() return #vim.diagnostic.get(0) > 0 end, 50)
local codes = vim.tbl_map(function(d) return d.code .. "@" .. (d.lnum + 1) end, vim.diagnostic.get(0))
io.stderr:write("diagnostics: " .. table.concat(codes, " ") .. "\n")
vim.cmd(table.concat(codes, " ") == "ZB001@2" and "qall!" or "cquit!")
